#pragma once
// Why a browser request was refused. Every refusal shares one sentence and
// names its kind by a code; the kind numbers are fixed, since callers and
// the front end know them.

#include "ipc/command_error.hpp"

#include <cstdint>
#include <string_view>

namespace brindlemoor::browser {

enum class BrowserRejection : std::uint8_t {
  invalid_identifier = 0,
  invalid_url = 1,
  disallowed_url = 2,
  invalid_bounds = 3,
  invalid_action = 4,
  invalid_selector = 5,
  invalid_text = 6,
  invalid_key = 7,
  invalid_wait = 8,
  invalid_coordinate = 9,
  invalid_scroll = 10,
  invalid_viewport = 11,
  request_too_large = 12,
  invalid_worktree = 13,
  path_escapes_worktree = 14,
};

inline constexpr std::string_view browser_request_rejected = "The browser request was rejected.";

std::string_view browser_rejection_code(BrowserRejection kind);

// The command failure a refusal is reported as.
ipc::CommandError browser_rejection_error(BrowserRejection kind);

}  // namespace brindlemoor::browser
