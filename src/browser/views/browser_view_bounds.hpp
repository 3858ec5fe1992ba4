#pragma once
// The front end places, sizes, shows and hides a user's view.

#include "browser/views/browser_manager.hpp"
#include "browser/views/browser_view_requests.hpp"

#include <expected>
#include <string_view>

namespace brindlemoor::browser {

inline constexpr double max_browser_bound = 16384;

// Whole pixels within 0 … 16384 (halves away from zero); a view of width
// or height 1 or less is hidden whatever `visible` says. The page gets the
// size as its viewport; position and visibility are kept as the view's
// state. Bounds equal to the ones last applied change nothing. A number
// that is not finite is `invalid_bounds`, before the view is looked up.
std::expected<void, ipc::CommandError> apply_browser_view_bounds(BrowserManager& manager, std::string_view id,
                                                                 const BrowserBounds& bounds);

}  // namespace brindlemoor::browser
