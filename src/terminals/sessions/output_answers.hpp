#pragma once
// What a terminal's readers are answered: the output after an offset with
// the terminal's state (built from the session's state as
// terminal_output.hpp tells), the waits for new output or the end, the
// window's paced answers, the follower's feed and the phone's copy of the
// screen. Every output request, waiting or answered at once, plain or the
// window's, is answered by one function here.

#include "support/random/uuid.hpp"
#include "terminals/output/output_feed.hpp"
#include "terminals/output/terminal_screen.hpp"
#include "terminals/sessions/terminal_output.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "terminals/sessions/terminal_session.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brindlemoor::terminals {

// Answers at once when there is output after the offset, a reset, an ended
// terminal or no such terminal; otherwise waits for a change, at most
// min(wait_ms, 15,000) ms, and answers what there is then; only a change of
// this terminal wakes the wait. With `instance`, a later start under the same id
// counts as no such terminal.
TerminalOutputSlice terminal_wait_for_exit_or_output(TerminalRegistry& registry, const std::string& terminal_id,
                                                     std::optional<std::uint64_t> offset, std::uint64_t wait_ms,
                                                     const std::optional<support::Uuid>& instance = std::nullopt);

// A copy of the screen a phone reads (ScreenModel::phone_screen), all the
// output so far drawn on it; none for no such terminal.
std::optional<TerminalScreen> terminal_phone_screen(TerminalRegistry& registry, const std::string& terminal_id);

// The same answer for the window that shows the terminal, which reads its
// output only through these answers: the terminal's reader then waits for
// the window instead of cutting output the window has not taken.
TerminalOutputSlice terminal_output_for_viewer(TerminalRegistry& registry, const std::string& terminal_id,
                                               std::optional<std::uint64_t> offset, std::uint64_t wait_ms);

// Puts a window's answer off: gives the action that makes it later.
using PutOffAnswer = std::function<std::move_only_function<void()>()>;

// The viewer's answer when it is there at once: none for no such terminal,
// an ended one, or, with a wait asked for, no new output (the command then
// waits as usual). With a wait asked for and `put_off`, an answer that
// should gather more output first (a program printing fast) is put off
// instead, and none is given: the terminal's reader answers once the output
// is worth answering.
std::optional<TerminalOutputSlice> terminal_output_ready_for_viewer(TerminalRegistry& registry,
                                                                    const std::string& terminal_id,
                                                                    std::optional<std::uint64_t> offset,
                                                                    std::uint64_t wait_ms,
                                                                    const PutOffAnswer& put_off = {});

// The feed of a followed terminal (one whose launch asked for it) for its
// one follower: none when there is no such session, its output is not
// followed, or another follower took the feed first; with `instance`, only
// that start counts.
std::shared_ptr<OutputFeed> claim_terminal_output_feed(TerminalRegistry& registry, const std::string& terminal_id,
                                                       const std::optional<support::Uuid>& instance = std::nullopt);

// The terminal's state as a wait would answer it, without any output: the
// next offset, the exit code, the status ("exited" for no such terminal).
TerminalOutputSlice terminal_state_without_output(TerminalRegistry& registry, const std::string& terminal_id,
                                                  const std::optional<support::Uuid>& instance = std::nullopt);

}  // namespace brindlemoor::terminals
