#pragma once
// The one road of every DevTools method the back end sends to a preview's
// page, with its own wait and texts (apart from the browser views' channel),
// and the reading of an evaluation's value.

#include "platform/browser/browser_surface.hpp"

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::browser {

inline constexpr std::chrono::seconds preview_devtools_wait{5};

// The page the preview showed is gone: its browser ended or was closed.
inline constexpr std::string_view preview_webview_closed = "preview webview is closed";

// Sends `method` with the complete `params` JSON text and waits up to 5
// seconds: the result as JSON text, or "CDP " + the browser's message for a
// refusal, or "CDP operation timed out" when no answer came.
std::expected<std::string, std::string> call_preview_devtools(platform::BrowserSurface& webview,
                                                              std::string_view method, std::string_view params);
// The same with a wait of the caller's: for a promise the page settles.
std::expected<std::string, std::string> call_preview_devtools(platform::BrowserSurface& webview,
                                                              std::string_view method, std::string_view params,
                                                              std::chrono::milliseconds wait);
// The result as the browser's answer holds it, for a caller that reads it
// rather than passes it on: a large answer is then not written out as text
// only to be parsed again. Failures as above.
std::expected<nlohmann::json, std::string> call_preview_devtools_value(
    platform::BrowserSurface& webview, std::string_view method, std::string_view params,
    std::chrono::milliseconds wait = preview_devtools_wait);

// The value of a "Runtime.evaluate" answer: `result.value`, else the value
// of an inner `result.result` object. JSON null is a value.
std::expected<nlohmann::json, std::string> extract_evaluate_value(std::string_view reply);

}  // namespace brindlemoor::browser
