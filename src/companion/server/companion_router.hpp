#pragma once
// Decides what a phone gets for one request, on the dispatcher thread: the
// protocol check, the two fixed resources, pairing, device authentication,
// then the route's service. Every request gets exactly one answer.

#include "companion/companion_services.hpp"
#include "companion/pairing/companion_state.hpp"
#include "companion/server/companion_request.hpp"
#include "companion/server/companion_secret_store.hpp"

#include <optional>
#include <string>

namespace brindlemoor::companion {

// The fixed page served at "/", 146 bytes.
inline constexpr std::string_view companion_page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Brindlemoor Companion</title></head><body><main>"
    "Brindlemoor Companion</main></body></html>";

// The device id of the request's bearer token when it belongs to a paired
// phone, which is then marked as seen; only the first Authorization field
// counts, and it must be exactly the scheme bearer and one token.
std::optional<std::string> authenticate_companion_device(const CompanionHeaders& headers, SharedCompanionState& state);

// The same check without marking the phone as seen: whether the head carries a paired phone's token.
bool carries_paired_token(const CompanionHeaders& headers, SharedCompanionState& state);

// What needs no service, in order: the protocol check, the two fixed
// resources, pairing and device authentication. Answers the request, or
// gives it back for serve_companion_service when it is for a service. One
// request at a time: a pairing code serves exactly one phone.
std::optional<CompanionRequest> screen_companion_request(CompanionRequest request, SharedCompanionState& state,
                                                         const CompanionSecretStore& store);

// The route's service, which may block (on the database, a terminal, an
// agent); 404 for a path that names none.
void serve_companion_service(CompanionRequest request, const CompanionServices& services);

// Both in turn.
void route_companion_request(CompanionRequest request, SharedCompanionState& state, const CompanionSecretStore& store,
                             const CompanionServices& services);

}  // namespace brindlemoor::companion
