#pragma once
// The control strings a terminal's output is followed for: the window titles
// of the form "codex | <session> | <title>" that announce an agent's session
// and name the terminal, and the start and exit markers of a wrapped Codex
// that clear the session. Only what follows an escape is looked at.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::terminals {

// What the output side makes of control strings: off (not followed), idle,
// or collecting the payload of an open OSC string.
struct TitleCapture {
  enum class State : std::uint8_t { off, idle, collecting };
  State state = State::off;
  std::string payload;
};

// An agent session id announced by the output and not yet applied.
struct PendingAgentSessionId {
  enum class Kind : std::uint8_t { none, clear, text };
  Kind kind = Kind::none;
  std::string text;
};

// The parts of a session's state the capture reads and moves on.
struct ControlStringCapture {
  TitleCapture& title_capture;
  bool& title_after_escape;
  PendingAgentSessionId& pending_agent_session_id;
  // Announced titles do not rename the terminal.
  bool keep_name = false;
};

// Follows the control strings of the next piece of decoded output; a title
// that names the terminal is left in `new_name` (the last one wins).
void capture_control_strings(const ControlStringCapture& session, std::string_view text,
                             std::optional<std::string>& new_name);

// A UUID in one of its text forms, or a UUID cut short with "..." (the
// prefix is answered); none otherwise.
std::optional<std::string> parse_announced_session_id(std::string_view text);

}  // namespace brindlemoor::terminals
