#include "browser/views/browser_view_commands.hpp"

#include "browser/design_mode/design_mode.hpp"
#include "browser/common/browser_errors.hpp"
#include "browser/views/browser_manager.hpp"
#include "browser/views/browser_view_bounds.hpp"
#include "browser/views/browser_view_navigation.hpp"
#include "browser/views/browser_view_requests.hpp"
#include "ipc/command_binder.hpp"

namespace brindlemoor::browser {
namespace {

ipc::CommandOutcome state_answer(std::expected<BrowserViewState, ipc::CommandError> state) {
  if (!state) return ipc::fail(std::move(state.error()));
  return ipc::JsonText{serialize_browser_view_state(*state)};
}

ipc::CommandOutcome null_answer(std::expected<void, ipc::CommandError> done) {
  if (!done) return ipc::fail(std::move(done.error()));
  return ipc::JsonText{"null"};
}

}  // namespace

void register_browser_view_commands(ipc::CommandTable& table) {
  // A blocking job that ends without a result answers the browser's own failure.
  ipc::CommandBinder bind(table, browser_error(BrowserFailure::operation_failed));

  bind("phase_nine_create_browser_view",
       [](BrowserManager& manager, const BrowserUrlRequest& request) -> ipc::CommandOutcome {
         return state_answer(run_create_browser_view(manager.shared_from_this(), request.id, request.url));
       });

  bind("phase_nine_destroy_browser_view",
       [](BrowserManager& manager, const BrowserIdRequest& request) -> ipc::CommandOutcome {
         return null_answer(destroy_browser_view_by_id(manager, request.id));
       });

  bind("phase_nine_navigate_browser_view",
       [](BrowserManager& manager, const BrowserUrlRequest& request) -> ipc::CommandOutcome {
         return state_answer(navigate_browser_view(manager, request.id, request.url));
       });

  bind("phase_nine_set_browser_view_bounds",
       [](BrowserManager& manager, const BrowserBoundsEnvelope& request) -> ipc::CommandOutcome {
         return null_answer(apply_browser_view_bounds(manager, request.id, request.bounds));
       });

  bind("phase_nine_browser_view_action",
       [](BrowserManager& manager, const BrowserActionRequest& request) -> ipc::CommandOutcome {
         return state_answer(run_browser_view_action(manager, request.id, request.action));
       });

  bind("phase_nine_set_browser_design_mode",
       [](BrowserManager& manager, const BrowserDesignModeRequest& request) -> ipc::CommandOutcome {
         return state_answer(set_browser_design_mode(manager, request.id, request.enabled));
       });

  bind("phase_nine_clear_browser_design_selection",
       [](BrowserManager& manager, const BrowserIdRequest& request) -> ipc::CommandOutcome {
         return state_answer(clear_browser_design_selection(manager, request.id));
       });
}

}  // namespace brindlemoor::browser
