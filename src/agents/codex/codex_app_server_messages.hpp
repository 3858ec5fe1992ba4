#pragma once
// The messages every client of the Codex application server writes the same
// way: JSON-RPC requests and the handshake, under one client name and
// version. The thread runtime, the usage limits and the model probe each
// speak to their own server process, but introduce themselves alike.

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::agents {

inline constexpr std::string_view codex_client_name = "brindlemoor";
inline constexpr std::string_view codex_client_version = "0.1.0";

nlohmann::json codex_request(std::uint64_t id, std::string_view method, nlohmann::json params);

// The first request of every session, answered before anything else is asked.
nlohmann::json codex_initialize_params();
nlohmann::json codex_initialize(std::uint64_t id);

// Sent once the initialize answer has come, before the session's first request.
nlohmann::json codex_initialized_notification();

}  // namespace brindlemoor::agents
