#include "browser/common/browser_rejection.hpp"

#include <array>
#include <string>

namespace brindlemoor::browser {

std::string_view browser_rejection_code(BrowserRejection kind) {
  static constexpr std::array<std::string_view, 15> codes = {
      "invalid_identifier", "invalid_url",        "disallowed_url",   "invalid_bounds", "invalid_action",
      "invalid_selector",   "invalid_text",       "invalid_key",      "invalid_wait",   "invalid_coordinate",
      "invalid_scroll",     "invalid_viewport",   "request_too_large", "invalid_worktree",
      "path_escapes_worktree"};
  return codes.at(static_cast<std::size_t>(kind));
}

ipc::CommandError browser_rejection_error(BrowserRejection kind) {
  return {std::string(browser_rejection_code(kind)), std::string(browser_request_rejected)};
}

}  // namespace brindlemoor::browser
