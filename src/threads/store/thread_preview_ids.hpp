#pragma once
// What a thread's preview is known by outside the thread store: the key of
// its terminals in the terminal registry and the session id of its static
// page in the browser broker. Both are derived from the thread id, so they
// need no storage and stay the same for the thread's whole life.

#include <expected>
#include <string>
#include <string_view>

#include "ipc/command_error.hpp"
#include "support/random/uuid.hpp"

namespace brindlemoor::threads {

inline constexpr std::string_view thread_preview_key_prefix = "workspace-thread-preview:";

// "workspace-thread-preview:" followed by the id as given.
std::string thread_preview_key(std::string_view thread_id);

// The thread's UUID with its last six bytes XORed with A5 A5 5A 5A F0 0D:
// the version and variant bits stay, so it is a UUID of the same version and
// never the thread's own id. INVALID_ARGUMENT when the id is no UUID.
std::expected<support::Uuid, ipc::CommandError> thread_preview_session_id(std::string_view thread_id);

}  // namespace brindlemoor::threads
