#pragma once
// What the preview commands ask of a preview's browser as its window host:
// placing, showing, focusing, navigating and reloading it, and evaluating a
// script in its page. A refusal comes back as the host's own text, which the
// commands pass on.

#include "browser/previews/preview_state.hpp"

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace brindlemoor::browser {

// The page's viewport takes the physical size; the corner is kept for the owner.
std::expected<void, std::string> set_preview_webview_bounds(platform::BrowserSurface& webview,
                                                            const PhysicalBounds& bounds);
void set_preview_webview_visible(platform::BrowserSurface& webview, bool visible);
std::expected<void, std::string> focus_preview_webview(platform::BrowserSurface& webview);

// Starts loading `url`; returns once the browser has taken the navigation up
// (or has not answered within the DevTools wait, which the readiness wait
// that follows covers).
std::expected<void, std::string> navigate_preview_webview(platform::BrowserSurface& webview, std::string_view url);

std::expected<void, std::string> reload_preview_page(platform::BrowserSurface& webview);

// Evaluates `script` in the page and answers its value (null for a value
// JSON cannot hold); "preview evaluation timed out" without an answer within
// `wait`.
std::expected<nlohmann::json, std::string> evaluate_preview_script(platform::BrowserSurface& webview,
                                                                   std::string_view script,
                                                                   std::chrono::milliseconds wait);

}  // namespace brindlemoor::browser
