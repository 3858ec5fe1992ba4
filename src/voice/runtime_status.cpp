#include "voice/runtime_status.hpp"

#include "platform/process/captured_process.hpp"
#include "voice/speech_scripts.hpp"
#include "voice/voice_folder.hpp"

#include <chrono>
#include <string>

namespace brindlemoor::voice {
namespace {

// The probe prints one short line; anything longer is not its answer.
constexpr std::uint64_t probe_output_limit = 65'536;

nlohmann::ordered_json status_without_probe(bool installing) {
  return {{"ready", false}, {"gpuInstalled", false}, {"gpuVerified", false}, {"installing", installing}};
}

// The probe's object, or none when it could not run or did not answer one.
std::optional<nlohmann::ordered_json> run_probe(const std::filesystem::path& root) {
  platform::ProcessInvocation invocation;
  invocation.program = interpreter_path(root).string();
  invocation.arguments = {"-c", std::string(runtime_probe_script()), root.string()};
  invocation.working_folder = root;
  // The probe ends by itself; it is waited for however long it takes.
  invocation.time_limit = std::chrono::nanoseconds::max();
  invocation.max_output_bytes = probe_output_limit;
  platform::CancelFlag never;
  auto ran = platform::run_captured_process(invocation, never);
  if (!ran || ran->truncated) return std::nullopt;
  auto answer = nlohmann::ordered_json::parse(ran->standard_output, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) return std::nullopt;
  return answer;
}

}  // namespace

nlohmann::ordered_json read_voice_runtime_status(VoiceService& service, const std::filesystem::path& root) {
  bool installing = false;
  {
    std::lock_guard lock(service.setup_mutex);
    installing = service.setup_running;
  }
  if (installing) return status_without_probe(true);
  std::error_code ignored;
  if (!std::filesystem::exists(interpreter_path(root), ignored)) return status_without_probe(false);

  auto probed = run_probe(root);
  if (!probed) {
    auto status = status_without_probe(false);
    status.erase("installing");
    status["installationIssue"] = "The local runtime could not be checked. Enable local dictation to repair it.";
    status["installing"] = false;
    return status;
  }
  probed->erase("installing");
  (*probed)["installing"] = false;
  return *probed;
}

}  // namespace brindlemoor::voice
