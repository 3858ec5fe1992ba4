#pragma once
// The personal-agent tool bridge: an MCP server over standard input and
// output (JSON-RPC 2.0, one message per line) that an agent starts as a child
// of this executable. Tool calls go on to the personal-agent tool server of
// the running desktop application over loopback HTTP.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace brindlemoor::app {

// The most bytes a tool call's arguments may take as compact JSON: the tool
// server reads no longer request. A call over it is answered with an error
// that names the limit, which each tool's description states.
inline constexpr std::size_t tool_bridge_argument_limit = 64'000;

inline constexpr std::string_view tool_connection_ended = "The agent tools connection ended.";

// Serves requests from `input`, answering each on `output`, until `input`
// ends; the calls still running then are cancelled.
// Tool calls are sent to http://127.0.0.1:<port>/tool with `token` as the
// bearer. `tool_definitions` is the JSON array of the tool listings answered
// to "tools/list" (not valid JSON: no tools). Returns the exit status of the
// mode, always 0.
int run_personal_agent_tool_bridge(std::uint16_t port, std::string_view token, int input, int output,
                                   std::string_view tool_definitions = "[]");

// The same over a stream that is all there (a string, a file): read to its
// end first, with the answers written to `out` once it has been served.
int run_personal_agent_tool_bridge(std::uint16_t port, std::string_view token, std::istream& in, std::ostream& out,
                                   std::string_view tool_definitions = "[]");

}  // namespace brindlemoor::app
