#include "browser/views/browser_errors.hpp"

#include <string>

namespace brindlemoor::browser {

ipc::CommandError browser_native_error(std::string_view sentence) {
  return {"browser_native_error", std::string(sentence)};
}

ipc::CommandError browser_error(BrowserFailure failure) {
  switch (failure) {
    case BrowserFailure::shutdown:
      return {"browser_shutdown", "The browser manager is shutting down."};
    case BrowserFailure::limit:
      return {"browser_limit", "The browser view limit has been reached."};
    case BrowserFailure::busy:
      return {"browser_busy", "The browser view is busy."};
    case BrowserFailure::id_conflict:
      return {"browser_id_conflict", "The browser identifier is already in use."};
    case BrowserFailure::not_found:
      return {"browser_not_found", "The browser surface is no longer available."};
    case BrowserFailure::ready_timeout:
      return {"browser_ready_timeout", "The browser surface did not become ready."};
    case BrowserFailure::navigation:
      return {"browser_navigation", "The browser could not be navigated."};
    case BrowserFailure::operation_failed:
      return {"browser_operation_failed", "The browser operation could not be completed."};
    case BrowserFailure::invalid_action:
      return {"invalid_browser_action", "The browser action is not supported."};
  }
  return {"browser_operation_failed", "The browser operation could not be completed."};
}

}  // namespace brindlemoor::browser
