#pragma once
// When a preview's page has arrived: the page shows the target and reads
// "interactive" or "complete".

#include "platform/browser/browser_surface.hpp"
#include "platform/desktop/web_url.hpp"

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>

namespace brindlemoor::browser {

inline constexpr std::chrono::seconds preview_ready_wait{15};
// Documents one wait follows at most: the page before the navigation, the
// target's, and the redirects between them.
inline constexpr int preview_ready_documents = 16;

struct PreviewPage {
  std::string url;  // as the page reported it
  std::string ready_state;
};

// Whether the page at `page` shows `target`: exactly about:blank for
// about:blank; for a loopback target the same host text and effective port
// (a redirect to another loopback name does not count); for any other
// target any http(s) page, wherever a redirect led.
bool preview_page_shows(const platform::WebUrl& page, const platform::WebUrl& target);

// Waits up to 15 seconds on the page's own events: for its document to
// leave "loading", then, while it does not show the target, for its document
// to be replaced. A failed state read, an unreadable answer or a page address
// the URL rule refuses ends the wait with its text; else "preview navigation
// did not become ready within 15 seconds".
std::expected<PreviewPage, std::string> wait_for_preview_ready(platform::BrowserSurface& webview,
                                                               const platform::WebUrl& target);

}  // namespace brindlemoor::browser
