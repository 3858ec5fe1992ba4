#include "browser/previews/preview_webview.hpp"

#include "browser/previews/preview_devtools.hpp"
#include "browser/common/browser_errors.hpp"

#include <algorithm>
#include <limits>

namespace brindlemoor::browser {
namespace {

using platform::DevToolsFailure;

// The host's own texts for a call that did not go through.
std::unexpected<std::string> host_failure(DevToolsFailure failure, std::string_view refused) {
  if (failure == DevToolsFailure::setup) return preview_error(preview_failure_text(BrowserFailure::page_closed));
  return preview_error(std::string(refused));
}

int viewport_side(std::uint32_t side) {
  return static_cast<int>(std::min<std::uint32_t>(side, std::numeric_limits<int>::max()));
}

}  // namespace

std::expected<void, std::string> set_preview_webview_bounds(platform::BrowserSurface& webview,
                                                            const PhysicalBounds& bounds) {
  if (auto sized = webview.set_viewport_size(viewport_side(bounds.width), viewport_side(bounds.height)); !sized) {
    return host_failure(sized.error(), preview_failure_text(BrowserFailure::bounds_not_applied));
  }
  webview.set_position(bounds.x, bounds.y);
  return {};
}

void set_preview_webview_visible(platform::BrowserSurface& webview, bool visible) { webview.set_visible(visible); }

std::expected<void, std::string> focus_preview_webview(platform::BrowserSurface& webview) {
  auto focused = send_devtools_command(webview, devtools::BringToFront{}, preview_devtools_wait);
  if (!focused) return host_failure(focused.error(), "preview webview could not be focused");
  return {};
}

std::expected<void, std::string> navigate_preview_webview(platform::BrowserSurface& webview, std::string_view url) {
  auto started = send_devtools_command(webview, devtools::Navigate{std::string(url)}, preview_devtools_wait);
  if (started || started.error() == DevToolsFailure::timeout) return {};
  return host_failure(started.error(), preview_failure_text(BrowserFailure::navigation));
}

std::expected<void, std::string> reload_preview_page(platform::BrowserSurface& webview) {
  auto reloaded = send_devtools_command(webview, devtools::Reload{}, preview_devtools_wait);
  if (!reloaded) return host_failure(reloaded.error(), "preview page could not be reloaded");
  return {};
}

std::expected<nlohmann::json, std::string> evaluate_preview_script(platform::BrowserSurface& webview,
                                                                   std::string_view script,
                                                                   std::chrono::milliseconds wait) {
  auto answer = send_devtools_command_keeping_message(
      webview, make_evaluate_command(std::string(script), std::nullopt, true), wait);
  if (!answer) {
    const auto& fault = answer.error();
    // No answer, or the connection closed before one came.
    if (fault.failure == DevToolsFailure::timeout ||
        (fault.failure == DevToolsFailure::transport && fault.message.empty())) {
      return preview_error(std::string("preview evaluation timed out"));
    }
    return host_failure(fault.failure, "preview script could not be evaluated");
  }
  // A script that throws, or ends in a value JSON cannot hold, gives null.
  const auto result = answer->find("result");
  if (answer->contains("exceptionDetails") || result == answer->end() || !result->is_object() ||
      !result->contains("value")) {
    return nlohmann::json(nullptr);
  }
  return std::move((*result)["value"]);
}

}  // namespace brindlemoor::browser
