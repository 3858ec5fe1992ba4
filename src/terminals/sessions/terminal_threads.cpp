#include "terminals/sessions/terminal_threads.hpp"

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
  const std::function<void()> pauses = [&fan_out] { fan_out.reader_pauses(); };
  while (true) {
    // A failed read ends the output like the end of the terminal.
    const auto got = reader.read(std::span(buffer.data(), next_read), pauses);
    if (!got || *got == 0) break;
    const auto kept = session.keep_read(carry, std::string_view(buffer.data(), *got));
    // While a subscriber is behind the terminal is not read, so the program
    // waits on its writes rather than its output being lost.
    fan_out.hand_over(kept.handed, pauses);
    next_read = fan_out.next_read(kept.end, carry.size(), buffer.size());
  }
  fan_out.hand_over(session.flush_output(carry), pauses);
  fan_out.end();
  // The terminal counts as ended only once its subscribers were handed the last of it.
  session.mark_reader_finished();
}

void watch_terminal_exit(TerminalSession& session, platform::ConsoleChild child) {
  // Sleeps until the program ends. A failed wait leaves the exit code
  // unknown; the session still ends.
  const auto waited = child.wait();
  const std::optional<std::int32_t> exit_code = waited ? std::optional(*waited) : std::nullopt;
  session.mark_exited(exit_code);
}

}  // namespace brindlemoor::terminals
