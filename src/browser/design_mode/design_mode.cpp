#include "browser/design_mode/design_mode.hpp"

#include "browser/design_mode/design_mode_script.hpp"
#include "browser/design_mode/design_selection_poll.hpp"
#include "browser/design_mode/design_world.hpp"

namespace brindlemoor::browser {

std::expected<BrowserViewState, ipc::CommandError> set_browser_design_mode(BrowserManager& manager, std::string_view id,
                                                                           bool enabled) {
  const auto view = find_user_browser_view(manager, id);
  if (!view) return std::unexpected(view.error());
  const std::uint64_t generation = (*view)->design_generation.fetch_add(1) + 1;
  const auto world = ensure_design_world(**view);
  if (!world) return std::unexpected(world.error());
  const auto expression = enabled ? design_mode_script() : design_mode_off_expression;
  if (auto switched = evaluate_in_design_world(**view, expression, *world); !switched) {
    return std::unexpected(devtools_error(switched.error()));
  }
  {
    std::lock_guard lock((*view)->state_mutex);
    (*view)->state.design_mode = enabled;
    (*view)->state.selection = nullptr;
    (*view)->state.error.reset();
  }
  emit_browser_view_state(manager, **view);
  // The answer is the state as switched, even when a pick is taken at once.
  auto answer = browser_view_state_snapshot(manager, (*view)->id);
  if (enabled) start_design_selection_poll(manager, *view, generation, *world);
  return answer;
}

std::expected<BrowserViewState, ipc::CommandError> clear_browser_design_selection(BrowserManager& manager,
                                                                                  std::string_view id) {
  const auto view = find_user_browser_view(manager, id);
  if (!view) return std::unexpected(view.error());
  {
    std::lock_guard lock((*view)->state_mutex);
    (*view)->state.selection = nullptr;
  }
  const auto world = ensure_design_world(**view);
  if (!world) return std::unexpected(world.error());
  if (auto cleared = evaluate_in_design_world(**view, design_clear_expression, *world); !cleared) {
    return std::unexpected(devtools_error(cleared.error()));
  }
  emit_browser_view_state(manager, **view);
  return browser_view_state_snapshot(manager, (*view)->id);
}

}  // namespace brindlemoor::browser
