#pragma once
// Reading what a remote plug-in's provider answers: bounded, so that a
// hostile or broken server cannot make the program hold an unbounded reply.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "http_client/http_client.hpp"

namespace brindlemoor::connectors {

inline constexpr std::size_t provider_reply_limit = 8'388'608;
// One byte past the limit is collected, so that a reply of exactly the limit
// is told apart from a longer one.
inline constexpr std::size_t provider_reply_read_limit = provider_reply_limit + 1;

inline constexpr std::string_view provider_reply_too_large = "The MCP provider response was too large.";
inline constexpr std::string_view provider_reply_unreadable = "The MCP provider response could not be read.";
inline constexpr std::string_view provider_reply_invalid = "The MCP provider returned an invalid response.";

// The body of a reply fetched by the remote plug-in client (which never
// collects more than provider_reply_read_limit bytes) as UTF-8 text.
std::expected<std::string, std::string> read_limited_response_text(const http_client::HttpResponse& reply);

// A request that failed after the reply's head arrived failed reading the
// body; before that, there was no reply at all and `no_reply` says so.
std::string request_failure_text(const http_client::HttpError& error, std::string_view no_reply);

}  // namespace brindlemoor::connectors
