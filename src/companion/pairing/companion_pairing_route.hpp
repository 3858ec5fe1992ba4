#pragma once
// POST /api/pair: a phone trades the window's one-time code for a device
// token of its own. The code pairs one phone; failed attempts leave it valid
// until the window ends.

#include "companion/pairing/companion_state.hpp"
#include "companion/server/companion_request.hpp"
#include "companion/server/companion_secret_store.hpp"

namespace brindlemoor::companion {

inline constexpr std::string_view default_device_name = "Android phone";

void handle_companion_pairing(CompanionRequest request, SharedCompanionState& state, const CompanionSecretStore& store);

}  // namespace brindlemoor::companion
