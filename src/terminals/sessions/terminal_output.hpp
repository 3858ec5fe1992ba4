#pragma once
// A terminal's output as its session keeps it: decoded as UTF-8, bounded to
// its last 80,000 bytes with absolute offsets that survive the cuts, shown on
// the terminal's screen, and followed for the control strings that announce
// an agent's session and title.
//
// Every function here is called with the session's lock held.

#include "terminals/sessions/terminal_session.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace brindlemoor::terminals {

inline constexpr std::size_t max_kept_output_bytes = 80'000;

// Appends raw bytes through `carry`, which keeps the start of a character
// whose remaining bytes have not arrived yet; `flush` (at the end of the
// output) turns a leftover into U+FFFD.
void append_terminal_bytes(TerminalSessionState& session, std::string& carry, std::string_view bytes, bool flush);

// Appends decoded text: control strings, the output bound and the Codex
// update notice are handled here.
void append_terminal_text(TerminalSessionState& session, std::string_view text);

// The user submitted a line or interrupted: what the screen shows now was
// there before the input.
void note_submitted_input(TerminalSessionState& session);

// "exited" once the program has ended and its output has been read to the end.
void finish_terminal_if_done(TerminalSessionState& session);

}  // namespace brindlemoor::terminals
