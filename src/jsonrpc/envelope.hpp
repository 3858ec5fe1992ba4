#pragma once
// The envelopes of JSON-RPC 2.0 messages, built in this one place for every
// speaker of the protocol: the peer, the tool-server skeleton, and the few
// that hand one message to another transport or relay another side's.

#include "jsonrpc/rpc_error.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::jsonrpc {

// `params` none leaves the member out; a null one is written as null, as
// some servers have always been sent it.
nlohmann::json request_envelope(std::uint64_t id, std::string_view method, std::optional<nlohmann::json> params);
nlohmann::json notification_envelope(std::string_view method, std::optional<nlohmann::json> params);

// The answers to the request `id`; an error's data is left out when null.
nlohmann::json result_envelope(nlohmann::json id, nlohmann::json result);
nlohmann::json error_envelope(nlohmann::json id, RpcError error);

// A response as JSON-RPC 2.0 writes one: an object with "jsonrpc" "2.0",
// an id, no method, and either a result or an error object with an integer
// code and a text message, never both.
bool is_well_formed_response(const nlohmann::json& message);

}  // namespace brindlemoor::jsonrpc
