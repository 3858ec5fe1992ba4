#include "terminals/sessions/terminal_threads.hpp"

#include "terminals/sessions/terminal_output.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace brindlemoor::terminals {

void pump_terminal_output(TerminalSession& session, platform::ConsoleReader reader, const OutputFanOut& fan_out) {
  // Room for what a fast program writes while the output of the last read is
  // being kept: one read takes it all, and waiting readers are woken once.
  std::vector<char> buffer(std::size_t{64} * 1024);
  std::size_t next_read = buffer.size();
  std::string carry;
  std::string handed;  // decoded for the subscribers, handed over outside the session's lock
  std::uint64_t end = 0;
  const std::function<void()> pauses = [&fan_out] { fan_out.reader_pauses(); };
  while (true) {
    // A failed read ends the output like the end of the terminal.
    const auto got = reader.read(std::span(buffer.data(), next_read), pauses);
    if (!got || *got == 0) break;
    session.locked([&](TerminalSessionState& state) {
      append_terminal_bytes(state, carry, std::string_view(buffer.data(), *got), false);
      if (state.status == TerminalStatus::starting) state.status = TerminalStatus::running;
      handed = std::exchange(state.handed_text, {});
      end = state.output_base + state.output.size();
    });
    // After the lock is let go: a woken reader would otherwise wake only to wait for it.
    session.signal_change();
    // While a subscriber is behind the terminal is not read, so the program
    // waits on its writes rather than its output being lost.
    fan_out.hand_over(handed, pauses);
    next_read = fan_out.next_read(end, carry.size(), buffer.size());
  }
  session.locked([&](TerminalSessionState& state) {
    append_terminal_bytes(state, carry, {}, true);
    handed = std::exchange(state.handed_text, {});
  });
  fan_out.hand_over(handed, pauses);
  fan_out.end();
  // The terminal counts as ended only once its subscribers were handed the last of it.
  session.locked([](TerminalSessionState& state) {
    state.reader_finished = true;
    finish_terminal_if_done(state);
  });
  session.signal_change();
}

void watch_terminal_exit(TerminalSession& session, platform::ConsoleChild child) {
  // Sleeps until the program ends. A failed wait leaves the exit code
  // unknown; the session still ends.
  const auto waited = child.wait();
  const std::optional<std::int32_t> exit_code = waited ? std::optional(*waited) : std::nullopt;
  std::optional<platform::ConsoleController> closing;
  session.locked([&](TerminalSessionState& state) {
    // The agent has ended: its configuration files go back before anyone sees it ended.
    state.launch.config_guard.reset();
    state.child_exited = true;
    state.exit_code = exit_code;
    state.pid.reset();
    state.input_writer.reset();
    state.child_killer.reset();
    // Whatever the program left running in its job ends with it.
    if (state.job) static_cast<void>(state.job->terminate());
    closing = std::move(state.console_master);
    state.console_master.reset();
    finish_terminal_if_done(state);
  });
  // Closing the terminal lets the reader take what is waiting and end.
  closing.reset();
  session.signal_change();
}

}  // namespace brindlemoor::terminals
