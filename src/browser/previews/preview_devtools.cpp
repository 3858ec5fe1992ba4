#include "browser/previews/preview_devtools.hpp"

#include "browser/previews/preview_state.hpp"
#include "browser/common/browser_errors.hpp"

namespace brindlemoor::browser {

std::string preview_devtools_failure_text(const platform::DevToolsFault& fault) {
  switch (fault.failure) {
    case platform::DevToolsFailure::setup:
      return preview_failure_text(BrowserFailure::page_closed);
    case platform::DevToolsFailure::invalid_response:
      return "CDP the answer could not be read";
    case platform::DevToolsFailure::transport:
      // Without the browser's words the connection closed before it answered.
      if (!fault.message.empty()) return "CDP " + fault.message;
      [[fallthrough]];
    case platform::DevToolsFailure::timeout:
      break;
  }
  return "CDP operation timed out";
}

std::expected<nlohmann::json, std::string> call_preview_devtools(platform::BrowserSurface& webview,
                                                                 const DevToolsCommand& command,
                                                                 std::chrono::milliseconds wait) {
  auto answer = send_devtools_command_keeping_message(webview, command, wait);
  if (!answer) return preview_error(preview_devtools_failure_text(answer.error()));
  return std::move(*answer);
}

std::expected<nlohmann::json, std::string> read_preview_evaluate_value(const nlohmann::json& answer) {
  auto value = evaluate_answer_value(answer);
  if (value) return std::move(*value);
  if (value.error() == EvaluateAnswerFault::no_result) return preview_error("CDP evaluation returned no result");
  return preview_error("CDP evaluation returned no value");
}

std::expected<nlohmann::json, std::string> extract_evaluate_value(std::string_view reply) {
  const auto parsed = nlohmann::json::parse(reply, nullptr, false);
  if (parsed.is_discarded()) return preview_error("invalid CDP Runtime.evaluate response");
  return read_preview_evaluate_value(parsed);
}

}  // namespace brindlemoor::browser
