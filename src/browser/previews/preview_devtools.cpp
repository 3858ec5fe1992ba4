#include "browser/previews/preview_devtools.hpp"

#include "browser/previews/preview_state.hpp"

namespace brindlemoor::browser {
std::expected<std::string, std::string> call_preview_devtools(platform::BrowserSurface& webview,
                                                              std::string_view method, std::string_view params) {
  return call_preview_devtools(webview, method, params, preview_devtools_wait);
}

std::expected<std::string, std::string> call_preview_devtools(platform::BrowserSurface& webview,
                                                              std::string_view method, std::string_view params,
                                                              std::chrono::milliseconds wait) {
  auto answer = call_preview_devtools_value(webview, method, params, wait);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return answer->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<nlohmann::json, std::string> call_preview_devtools_value(platform::BrowserSurface& webview,
                                                                       std::string_view method,
                                                                       std::string_view params,
                                                                       std::chrono::milliseconds wait) {
  auto parsed = nlohmann::json::parse(params, nullptr, false);
  if (parsed.is_discarded()) return preview_error("CDP call: the parameters are not JSON");
  auto answer = webview.call_with_message(method, parsed, wait);
  if (answer) return std::move(*answer);
  switch (answer.error().failure) {
    case platform::DevToolsFailure::setup:
      return preview_error(std::string(preview_webview_closed));
    case platform::DevToolsFailure::invalid_response:
      return preview_error("CDP the answer could not be read");
    case platform::DevToolsFailure::transport:
      // Without the browser's words the connection closed before it answered.
      if (!answer.error().message.empty()) return preview_error("CDP " + answer.error().message);
      [[fallthrough]];
    case platform::DevToolsFailure::timeout:
      break;
  }
  return preview_error("CDP operation timed out");
}

std::expected<nlohmann::json, std::string> extract_evaluate_value(std::string_view reply) {
  auto parsed = nlohmann::json::parse(reply, nullptr, false);
  if (parsed.is_discarded()) return preview_error("invalid CDP Runtime.evaluate response");
  if (!parsed.is_object() || !parsed.contains("result")) return preview_error("CDP evaluation returned no result");
  const auto& result = parsed["result"];
  if (result.is_object()) {
    if (const auto value = result.find("value"); value != result.end()) return *value;
    if (const auto inner = result.find("result"); inner != result.end() && inner->is_object()) {
      if (const auto value = inner->find("value"); value != inner->end()) return *value;
    }
  }
  return preview_error("CDP evaluation returned no value");
}

}  // namespace brindlemoor::browser
