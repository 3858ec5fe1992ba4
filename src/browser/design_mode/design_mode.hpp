#pragma once
// Design Mode of a user's view switched on or off, and its selection
// cleared: the operations of the front end's commands.

#include "browser/views/browser_manager.hpp"

#include <expected>
#include <string_view>

namespace brindlemoor::browser {

// Every earlier poll of the view ends; switching on arms one pick in the
// page and polls for it. The state (designMode, no selection, no error) is
// changed only once the page has taken the switch.
std::expected<BrowserViewState, ipc::CommandError> set_browser_design_mode(BrowserManager& manager, std::string_view id,
                                                                           bool enabled);

// Forgets the selection, then takes the outline off the page; a page that
// cannot be reached fails the call with the selection already gone.
std::expected<BrowserViewState, ipc::CommandError> clear_browser_design_selection(BrowserManager& manager,
                                                                                  std::string_view id);

}  // namespace brindlemoor::browser
