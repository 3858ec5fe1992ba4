#pragma once
// Connects (or reconnects) the built-in YouTube connector: Google sign-in in
// the browser with the permission pack's scopes, the channels the account
// owns, the authorisation into the credential store and the connection row
// whose first channel agents' YouTube tools act on.

#include <expected>
#include <string>

#include "capabilities/request_records.hpp"
#include "core/application_state.hpp"

namespace brindlemoor::capabilities {

// Blocking: waits up to five minutes for the browser. Nothing is stored
// before the channels are in hand; a row that cannot be saved takes the
// freshly written credential with it.
std::expected<void, std::string> connect_youtube(core::ApplicationState& state, const ConnectRequest& request);

}  // namespace brindlemoor::capabilities
