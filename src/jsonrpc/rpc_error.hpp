#pragma once
// The error of a JSON-RPC call: the error object the other side answered
// with, or one this side made when the call could not be answered.

#include <string>

#include <nlohmann/json.hpp>

namespace brindlemoor::jsonrpc {

struct RpcError {
  int code = 0;
  std::string message;
  nlohmann::json data;  // null when the error carries none

  bool operator==(const RpcError&) const = default;
};

// The codes JSON-RPC 2.0 defines.
inline constexpr int parse_error = -32700;
inline constexpr int invalid_request = -32600;
inline constexpr int method_not_found = -32601;
inline constexpr int invalid_params = -32602;
inline constexpr int internal_error = -32603;

// Codes of failures on this side, from the range JSON-RPC leaves to
// implementations; no answer of the other side was read for them.
inline constexpr int peer_closed = -32099;       // closed before the answer came, or before the call
inline constexpr int call_timed_out = -32098;    // the deadline passed first
inline constexpr int call_stopped = -32097;      // the caller's stop token was raised first
inline constexpr int send_failed = -32096;       // the request could not be encoded or written

}  // namespace brindlemoor::jsonrpc
