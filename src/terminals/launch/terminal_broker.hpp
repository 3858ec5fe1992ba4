#pragma once
// The browser broker as terminals meet it: a terminal that gets the browser
// tools is registered with the broker as a browser session under its
// terminal id, rooted at its workspace folder, and the session is closed when
// the terminal stops, is removed or restarts. While no broker runs,
// terminals get no browser tools.

#include "core/application_state.hpp"
#include "support/random/uuid.hpp"

#include <filesystem>
#include <string_view>

namespace brindlemoor::terminals {

bool browser_broker_available(const core::ApplicationState& state);

// Closes the broker session of the terminal, when the broker is available
// and the id is a UUID; nothing otherwise.
void revoke_broker_root(const core::ApplicationState& state, std::string_view terminal_id);

// Registers the terminal's folder as its browser session; false when the
// broker is not available or refuses it.
bool register_terminal_broker_root(const core::ApplicationState& state, const support::Uuid& terminal_id,
                                   const std::filesystem::path& folder);

}  // namespace brindlemoor::terminals
