#pragma once
// Connects (or reconnects) the built-in Gmail connector: Google sign-in in
// the browser with the permission pack's scopes, the account's Gmail
// address, the authorisation into the credential store and the connection
// row that agents' Gmail bridge is later started for.

#include <expected>
#include <string>

#include "capabilities/request_records.hpp"
#include "core/application_state.hpp"

namespace brindlemoor::capabilities {

// Blocking: waits up to five minutes for the browser. A failure before the
// credential is written leaves the credential and the row as they were,
// except that an unreadable credential of a connection that is not the
// built-in OAuth Gmail connection is deleted; a row that cannot be saved
// takes the freshly written credential with it.
std::expected<void, std::string> connect_gmail(core::ApplicationState& state, const ConnectRequest& request);

}  // namespace brindlemoor::capabilities
