#pragma once
// What a preview's page answers, in the preview commands' own texts: the
// typed commands of the one DevTools road with the previews' wait, and the
// reading of an evaluation's value.

#include "browser/common/devtools_command.hpp"
#include "platform/browser/browser_surface.hpp"

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::browser {

inline constexpr std::chrono::seconds preview_devtools_wait{5};

// The text of a failed call: "preview webview is closed" once the page is
// gone, "CDP " + the browser's message for a refusal, "CDP operation timed
// out" when no answer came.
std::string preview_devtools_failure_text(const platform::DevToolsFault& fault);

// Sends the command and waits up to `wait`: the result as the browser's
// answer holds it, or the text of the failure.
std::expected<nlohmann::json, std::string> call_preview_devtools(
    platform::BrowserSurface& webview, const DevToolsCommand& command,
    std::chrono::milliseconds wait = preview_devtools_wait);

// The value of a "Runtime.evaluate" answer: `result.value`, else the value
// of an inner `result.result` object. JSON null is a value.
std::expected<nlohmann::json, std::string> read_preview_evaluate_value(const nlohmann::json& answer);
// The same for an answer still in its text.
std::expected<nlohmann::json, std::string> extract_evaluate_value(std::string_view reply);

}  // namespace brindlemoor::browser
