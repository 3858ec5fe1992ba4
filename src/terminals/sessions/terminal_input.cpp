#include "terminals/sessions/terminal_input.hpp"

#include "agents/manifest/agent_manifest.hpp"
#include "support/text/utf8.hpp"
#include "terminals/sessions/terminal_errors.hpp"
#include "terminals/sessions/terminal_output.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

namespace brindlemoor::terminals {
namespace {

bool submits_line(std::string_view data) { return data.find_first_of("\n\r") != std::string_view::npos; }

bool is_control_char(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Whether the data holds a character that shows: escape sequences, control
// characters and white space do not.
bool has_visible_text(std::string_view data) {
  std::size_t index = 0;
  while (index < data.size()) {
    if (data[index] == '\x1b' && index + 1 < data.size() && data[index + 1] == '[') {
      index += 2;
      while (index < data.size()) {
        const auto byte = static_cast<unsigned char>(data[index++]);
        if (byte >= 0x40 && byte <= 0x7E) break;
      }
      continue;
    }
    const std::size_t length = support::char_length_at(data, index);
    const auto decoded = support::decode_utf8(data.substr(index, length));
    index += length;
    const char32_t c = decoded.empty() ? U'\uFFFD' : decoded.front();
    if (!is_control_char(c) && !support::is_white_space(c)) return true;
  }
  return false;
}

}  // namespace

bool interrupts_or_submits(std::string_view data) { return data.find_first_of("\x03\n\r") != std::string_view::npos; }

namespace {

// Where the session's output ends, as an absolute offset.
std::uint64_t output_end(const TerminalSession& session) {
  return session.locked([](const TerminalSessionState& state) { return state.output_base + state.output.size(); });
}

std::expected<bool, ipc::CommandError> write_to_session(TerminalSession& session, std::string_view data) {
  const auto writer = session.locked([&](TerminalSessionState& state) -> std::shared_ptr<SharedWriter> {
    if (!is_live_status(state.status)) return nullptr;
    if (interrupts_or_submits(data)) {
      state.status = TerminalStatus::running;
      note_submitted_input(state);
    }
    if (has_visible_text(data)) state.typed_since_submit = true;
    if (submits_line(data)) {
      state.has_user_input = state.has_user_input || state.typed_since_submit;
      state.typed_since_submit = false;
    }
    return state.input_writer;
  });
  if (!writer) return false;

  // A slow pipe holds only this terminal's writer, never its session.
  std::lock_guard write_lock(writer->mutex);
  if (!writer->writer.write_all(data)) return std::unexpected(terminal_operation_failed());
  session.locked([&](TerminalSessionState& state) {
    // An ended program has let go of its writer, and its titles no longer count.
    if (state.input_writer != writer || data.empty()) return;
    auto& tracker = state.prompt_title_tracker;
    if (tracker && !tracker->done) {
      if (auto title = feed_prompt_title_tracker(*tracker, data)) {
        state.launch.name = std::move(*title);
        tracker.reset();
      }
    }
  });
  session.signal_change();
  return true;
}

// Waits until the program has shown something since its output ended at
// `before` (the echo of typed text) and `floor` has passed, or until
// `ceiling`, whichever comes first.
void wait_for_echo(const TerminalSession& session, std::uint64_t before, std::chrono::steady_clock::time_point floor,
                   std::chrono::steady_clock::time_point ceiling) {
  while (true) {
    const std::uint64_t seen = session.change_count();
    const bool echoed = output_end(session) > before;
    const auto now = std::chrono::steady_clock::now();
    if (now >= ceiling || (echoed && now >= floor)) return;
    // A session torn down meanwhile changes no more: its deadline ends the wait.
    session.wait_for_change(seen, echoed ? floor : ceiling);
  }
}

// Where the line ends that submits the text before it: the last run of CRs
// and LFs, when the data ends with one after text that shows; else its size.
std::size_t submitting_enter_at(std::string_view data) {
  const std::size_t text_end = data.find_last_not_of("\r\n");
  if (text_end == std::string_view::npos || text_end + 1 == data.size()) return data.size();
  return has_visible_text(data.substr(0, text_end + 1)) ? text_end + 1 : data.size();
}

}  // namespace

std::expected<bool, ipc::CommandError> terminal_write_prompt_input(TerminalRegistry& registry,
                                                                   const std::string& terminal_id,
                                                                   std::string_view data) {
  if (data.size() > max_terminal_input_bytes) return std::unexpected(invalid_terminal_request());

  const auto session = registry.find(terminal_id);
  if (!session) return false;
  const std::size_t enter_at = submitting_enter_at(data);
  if (enter_at == data.size()) return write_to_session(*session, data);

  const std::uint64_t before = output_end(*session);
  const auto written = write_to_session(*session, data.substr(0, enter_at));
  if (!written || !*written) return written;
  const std::string kind = session->locked([](const TerminalSessionState& state) { return state.launch.kind; });
  const auto pause = agents::agent_terminal_facts(kind).submit_pause;
  const auto now = std::chrono::steady_clock::now();
  wait_for_echo(*session, before, now + pause, now + std::max(pause, submit_echo_wait));
  return write_to_session(*session, data.substr(enter_at));
}

std::expected<void, ipc::CommandError> resize_terminal_session(TerminalRegistry& registry,
                                                               const std::string& terminal_id, std::uint16_t cols,
                                                               std::uint16_t rows) {
  const auto session = registry.find(terminal_id);
  if (!session) return std::unexpected(terminal_not_found());
  const bool resized = session->locked([&](TerminalSessionState& state) {
    state.cols = cols;
    state.rows = rows;
    state.screen->resize(cols, rows);
    return !state.console_master || state.console_master->resize({rows, cols, 0, 0});
  });
  if (!resized) return std::unexpected(terminal_operation_failed());
  session->signal_change();
  return {};
}

}  // namespace brindlemoor::terminals
