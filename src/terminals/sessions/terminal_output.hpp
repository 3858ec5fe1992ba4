#pragma once
// A terminal's output as its session keeps it: decoded as UTF-8, bounded to
// its last 80,000 bytes with absolute offsets that survive the cuts, shown on
// the terminal's screen, and followed for the control strings that announce
// an agent's session and title; and what its readers are shown of it: the
// output after an offset and the status read off its screen.
//
// Every function here works on a session's state, which only the session's
// own operations hand it, with the session's lock held.

#include "terminals/sessions/terminal_session.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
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

// "waiting-input" when one of the prompts that wait for the user, or one of
// the agent kind's own questions, stands on the screen with a character of it
// drawn since the last submitted input; else "running".
TerminalStatus detect_prompt_status(const TerminalSessionState& session);

// The status the front end is shown: a running terminal waits for input
// while a question stands on its screen (detect_prompt_status). Worked out
// when asked, not on every read of the output, and again only once the
// screen has changed: a busy program fills many reads between two looks.
// `paced`: for the window, read off a screen that keeps changing at the
// screen's pace.
TerminalStatus shown_status(const TerminalSessionState& session, bool paced = false);

// When a window was answered a status its screen's pace left standing, the
// judgement owed then falls due; none unless running.
std::optional<std::chrono::steady_clock::time_point> judgement_owed_at(const TerminalSessionState& session);
// Running, and the owed judgement differs from the status answered.
bool owed_status_differs(const TerminalSessionState& session);

// The output after an absolute offset; the whole kept output with `reset`
// when the offset is missing, outside the kept range or inside a character.
TerminalOutputSlice terminal_output_since_offset(const TerminalSessionState& session,
                                                 std::optional<std::uint64_t> offset);

// The state without any output, continuing at its end, the status shown.
TerminalOutputSlice state_without_output(const TerminalSessionState& session);

// The output after the offset as the session holds it now, the status as
// stored; a look for the window marks the window as caught up unless it is
// to gather more first, which only a window that may wait does.
OutputLook look_at_output(const TerminalSessionState& session, std::optional<std::uint64_t> offset, OutputReader reader,
                          bool may_gather);

}  // namespace brindlemoor::terminals
