#include "terminals/terminal_threads.hpp"

#include "terminals/terminal_output.hpp"

#include <chrono>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace brindlemoor::terminals {

TerminalSession* find_session_instance(TerminalRegistry& registry, const std::string& terminal_id,
                                       const support::Uuid& instance) {
  const auto found = registry.sessions.find(terminal_id);
  if (found == registry.sessions.end() || found->second.instance_id != instance) return nullptr;
  return &found->second;
}

void pump_terminal_output(const std::shared_ptr<TerminalRegistry>& registry, const std::string& terminal_id,
                          const support::Uuid& instance, platform::ConsoleReader reader, const OutputFanOut& fan_out) {
  // Room for what a fast program writes while the output of the last read is
  // being kept: one read takes it all, and waiting readers are woken once.
  std::vector<char> buffer(std::size_t{64} * 1024);
  std::size_t next_read = buffer.size();
  std::string carry;
  std::string handed;  // decoded for the subscribers, handed over outside the registry mutex
  std::uint64_t end = 0;
  while (true) {
    // A failed read ends the output like the end of the terminal.
    const auto got = reader.read(std::span(buffer.data(), next_read));
    if (!got || *got == 0) break;
    {
      std::lock_guard lock(registry->mutex);
      auto* session = find_session_instance(*registry, terminal_id, instance);
      if (session == nullptr) {
        fan_out.end();
        return;
      }
      append_terminal_bytes(*session, carry, std::string_view(buffer.data(), *got), false);
      if (session->status == TerminalStatus::starting) session->status = TerminalStatus::running;
      handed = std::exchange(session->handed_text, {});
      end = session->output_base + session->output.size();
    }
    // After the lock is let go: a woken reader would otherwise wake only to wait for it.
    registry->signal_change();
    // While a subscriber is behind the terminal is not read, so the program
    // waits on its writes rather than its output being lost.
    fan_out.hand_over(handed);
    next_read = fan_out.next_read(end, carry.size(), buffer.size());
  }
  // The last read's text went to the subscribers already: a terminal torn
  // down meanwhile must not hand it over twice.
  handed.clear();
  {
    std::lock_guard lock(registry->mutex);
    if (auto* session = find_session_instance(*registry, terminal_id, instance)) {
      append_terminal_bytes(*session, carry, {}, true);
      handed = std::exchange(session->handed_text, {});
    }
  }
  fan_out.hand_over(handed);
  fan_out.end();
  // The terminal counts as ended only once its subscribers were handed the last of it.
  std::lock_guard lock(registry->mutex);
  if (auto* session = find_session_instance(*registry, terminal_id, instance)) {
    session->reader_finished = true;
    finish_terminal_if_done(*session);
  }
  registry->signal_change();
}

void watch_terminal_exit(const std::shared_ptr<TerminalRegistry>& registry, const std::string& terminal_id,
                         const support::Uuid& instance, platform::ConsoleChild child) {
  // Sleeps until the program ends. A failed wait leaves the exit code
  // unknown; the session still ends.
  const auto waited = child.wait();
  const std::optional<std::int32_t> exit_code = waited ? std::optional(*waited) : std::nullopt;
  std::optional<platform::ConsoleController> closing;
  {
    std::lock_guard lock(registry->mutex);
    if (auto* session = find_session_instance(*registry, terminal_id, instance)) {
      // The agent has ended: its configuration files go back before anyone sees it ended.
      session->launch.config_guard.reset();
      session->child_exited = true;
      session->exit_code = exit_code;
      session->pid.reset();
      session->input_writer.reset();
      session->child_killer.reset();
      // Whatever the program left running in its job ends with it.
      if (session->job) static_cast<void>(session->job->terminate());
      closing = std::move(session->console_master);
      session->console_master.reset();
      finish_terminal_if_done(*session);
    }
    // Closing the terminal lets the reader take what is waiting and end.
    closing.reset();
    registry->signal_change();
  }
}

}  // namespace brindlemoor::terminals
