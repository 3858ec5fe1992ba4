#pragma once
// The front end moves a user's view: back, forward, reload, stop, or to
// another address.

#include "browser/views/browser_manager.hpp"

#include <expected>
#include <string_view>

namespace brindlemoor::browser {

// "back", "forward", "reload" or "stop", exactly; any other action is
// refused before the page hears of it. A step through the history is
// waited for (a few seconds at most), so that the answer shows where the
// view landed.
std::expected<BrowserViewState, ipc::CommandError> run_browser_view_action(BrowserManager& manager, std::string_view id,
                                                                           std::string_view action);

// Checks the address, records it as loading (with no error and no
// selection) and starts the load; the page-load handlers report the rest.
std::expected<BrowserViewState, ipc::CommandError> navigate_browser_view(BrowserManager& manager, std::string_view id,
                                                                         std::string_view url);

}  // namespace brindlemoor::browser
