#include "browser/browser_view_commands.hpp"

#include "browser/browser_errors.hpp"
#include "browser/browser_manager.hpp"
#include "browser/browser_view_requests.hpp"
#include "ipc/command_binder.hpp"

namespace brindlemoor::browser {

void register_browser_view_commands(ipc::CommandTable& table) {
  // A blocking job that ends without a result answers the browser's own failure.
  ipc::CommandBinder bind(table, browser_error(BrowserFailure::operation_failed));

  bind("phase_nine_create_browser_view",
       [](BrowserManager& manager, const BrowserUrlRequest& request) -> ipc::CommandOutcome {
         auto state = run_create_browser_view(manager.shared_from_this(), request.id, request.url);
         if (!state) return ipc::fail(std::move(state.error()));
         return ipc::JsonText{serialize_browser_view_state(*state)};
       });

  bind("phase_nine_destroy_browser_view",
       [](BrowserManager& manager, const BrowserIdRequest& request) -> ipc::CommandOutcome {
         if (auto destroyed = destroy_browser_view_by_id(manager, request.id); !destroyed) {
           return ipc::fail(std::move(destroyed.error()));
         }
         return ipc::JsonText{"null"};
       });
}

}  // namespace brindlemoor::browser
