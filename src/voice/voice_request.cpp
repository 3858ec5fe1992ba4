#include "voice/voice_request.hpp"

#include "voice/runtime_setup.hpp"
#include "voice/runtime_status.hpp"
#include "voice/speech_worker.hpp"
#include "voice/voice_folder.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace brindlemoor::voice {
namespace {

constexpr std::array<std::string_view, 5> worker_operations = {"devices", "record", "transcribe", "level",
                                                               "preview_chime"};
// These need the model; the device list and the chimes do not.
constexpr std::array<std::string_view, 3> model_operations = {"record", "transcribe", "level"};

std::string_view operation_of(const nlohmann::json& request) {
  if (!request.is_object()) return {};
  auto operation = request.find("operation");
  if (operation == request.end() || !operation->is_string()) return {};
  return operation->get_ref<const std::string&>();
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool setup_running(VoiceService& service) {
  std::lock_guard lock(service.setup_mutex);
  return service.setup_running;
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> handle_voice_request(const core::ApplicationState& state,
                                                                        VoiceService& service,
                                                                        const nlohmann::json& request) {
  const auto root = voice_folder(*state.data_dir);
  const auto operation = operation_of(request);
  if (operation == "setup") return run_voice_setup(service, root, SetupKind::common);
  if (operation == "setup_gpu") return run_voice_setup(service, root, SetupKind::gpu);
  if (operation == "status") return read_voice_runtime_status(service, root);
  if (operation == "cancel") {
    stop_voice_setup_process(service);
    return nlohmann::ordered_json();
  }
  if (!listed(worker_operations, operation)) return std::unexpected(std::string("Unknown voice operation."));
  if (listed(model_operations, operation) && !runtime_installed(root)) {
    return std::unexpected(std::string("Install local voice components first."));
  }
  if (setup_running(service)) return std::unexpected(std::string("Wait for voice setup to finish."));
  return ask_speech_worker(service, root, request);
}

}  // namespace brindlemoor::voice
