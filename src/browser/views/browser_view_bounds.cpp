#include "browser/views/browser_view_bounds.hpp"

#include "browser/common/browser_errors.hpp"
#include "browser/views/browser_url_check.hpp"

#include <algorithm>
#include <cmath>

namespace brindlemoor::browser {
namespace {

double whole_pixels(double value) { return std::clamp(std::round(value), 0.0, max_browser_bound); }

}  // namespace

std::expected<void, ipc::CommandError> apply_browser_view_bounds(BrowserManager& manager, std::string_view id_text,
                                                                 const BrowserBounds& bounds) {
  const auto id = parse_browser_id(id_text);
  if (!id) return std::unexpected(browser_rejection_error(id.error()));
  for (const double value : {bounds.x, bounds.y, bounds.width, bounds.height}) {
    if (!std::isfinite(value)) return std::unexpected(browser_rejection_error(BrowserRejection::invalid_bounds));
  }
  HeldBrowserBounds wanted{whole_pixels(bounds.x), whole_pixels(bounds.y), whole_pixels(bounds.width),
                           whole_pixels(bounds.height), HeldVisibility::hidden};
  const bool shown = bounds.visible && wanted.width > 1 && wanted.height > 1;
  wanted.visible = shown ? HeldVisibility::shown : HeldVisibility::hidden;

  const auto view = find_user_browser_view(manager, *id);
  if (!view) return std::unexpected(view.error());
  BrowserView& placed = **view;
  // Two placements of one view are applied one after the other.
  const auto turn = placed.turn.take(placed.closed.raised());
  if (!turn) return std::unexpected(browser_error(BrowserFailure::not_found));
  {
    std::lock_guard lock(placed.bounds_mutex);
    if (placed.bounds.visible != HeldVisibility::unknown && placed.bounds == wanted) return {};
    placed.bounds.visible = HeldVisibility::unknown;
  }
  auto& surface = *placed.surface;
  surface.set_position(static_cast<int>(wanted.x), static_cast<int>(wanted.y));
  if (!surface.set_viewport_size(static_cast<int>(wanted.width), static_cast<int>(wanted.height))) {
    return std::unexpected(browser_error(BrowserFailure::bounds_not_applied));
  }
  surface.set_visible(shown);
  std::lock_guard lock(placed.bounds_mutex);
  placed.bounds = wanted;
  return {};
}

}  // namespace brindlemoor::browser
