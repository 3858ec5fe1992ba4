#include "voice/commands.hpp"

#include "core/application_state.hpp"
#include "ipc/command_binder.hpp"
#include "platform/desktop/desktop_services.hpp"
#include "voice/dictation_window.hpp"
#include "voice/voice_request.hpp"
#include "voice/voice_service.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::voice {
namespace {

constexpr std::size_t voice_request_byte_limit = 32'000;
constexpr std::size_t transcript_byte_limit = 64'000;

ipc::CommandOutcome refuse(std::string message) {
  return std::unexpected<ipc::Failure>(ipc::PlainFailure{std::move(message)});
}

bool is_copy(const nlohmann::json& request) {
  if (!request.is_object()) return false;
  auto operation = request.find("operation");
  return operation != request.end() && operation->is_string() && operation->get_ref<const std::string&>() == "copy";
}

ipc::CommandOutcome copy_transcript(const nlohmann::json& request) {
  auto text = request.find("text");
  if (text == request.end() || !text->is_string()) return refuse("Missing transcript.");
  const auto& transcript = text->get_ref<const std::string&>();
  if (transcript.size() > transcript_byte_limit || transcript.find('\0') != std::string::npos) {
    return refuse("Invalid transcript.");
  }
  if (auto copied = platform::desktop_services()->clipboard->write_text(transcript); !copied) {
    return refuse(copied.error().detail);
  }
  return ipc::JsonText{"true"};
}

}  // namespace

void register_voice_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, ipc::PlainFailure{"Voice operation interrupted."});
  bind("phase_voice_request",
       [](core::ApplicationState& state, VoiceService& service, const nlohmann::json& request) -> ipc::CommandOutcome {
         if (is_copy(request)) return copy_transcript(request);
         if (request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size() > voice_request_byte_limit) {
           return refuse("Voice request too large.");
         }
         auto outcome = handle_voice_request(state, service, request);
         if (!outcome) return refuse(std::move(outcome.error()));
         return ipc::json_text(*outcome);
       });
  bind("phase_voice_window",
       [](ipc::AppHandle& app, const std::string& operation,
          const std::optional<std::vector<std::uint32_t>>& keys) -> ipc::CommandOutcome {
         if (auto done = run_dictation_window_operation(app, operation, keys); !done)
           return refuse(std::move(done.error()));
         return ipc::JsonText{"null"};
       });
}

}  // namespace brindlemoor::voice
