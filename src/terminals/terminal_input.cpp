#include "terminals/terminal_input.hpp"

#include "terminals/terminal_errors.hpp"
#include "terminals/terminal_output.hpp"
#include "terminals/unicode_text.hpp"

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
    const std::size_t length = next_char_length(data, index);
    const auto decoded = decode_utf8(data.substr(index, length));
    index += length;
    const char32_t c = decoded.empty() ? U'\uFFFD' : decoded.front();
    if (!is_control_char(c) && !is_white_space(c)) return true;
  }
  return false;
}

}  // namespace

bool interrupts_or_submits(std::string_view data) { return data.find_first_of("\x03\n\r") != std::string_view::npos; }

std::expected<bool, ipc::CommandError> terminal_write_prompt_input(TerminalRegistry& registry,
                                                                   const std::string& terminal_id,
                                                                   std::string_view data) {
  if (data.size() > max_terminal_input_bytes) return std::unexpected(invalid_terminal_request());

  std::shared_ptr<SharedWriter> writer;
  {
    std::lock_guard lock(registry.mutex);
    const auto found = registry.sessions.find(terminal_id);
    if (found == registry.sessions.end() || !is_live_status(found->second.status)) return false;
    auto& session = found->second;
    if (interrupts_or_submits(data)) {
      session.status = TerminalStatus::running;
      note_submitted_input(session);
    }
    if (has_visible_text(data)) session.typed_since_submit = true;
    if (submits_line(data)) {
      session.has_user_input = session.has_user_input || session.typed_since_submit;
      session.typed_since_submit = false;
    }
    if (!session.input_writer) return false;
    writer = session.input_writer;
  }

  // A slow pipe holds only this terminal's writer, never the registry.
  std::lock_guard write_lock(writer->mutex);
  if (!writer->writer.write_all(data)) return std::unexpected(terminal_operation_failed());
  {
    std::lock_guard lock(registry.mutex);
    const auto found = registry.sessions.find(terminal_id);
    // A restart meanwhile gives the id a new session with a writer of its own.
    if (found != registry.sessions.end() && found->second.input_writer == writer && !data.empty()) {
      auto& session = found->second;
      auto& tracker = session.prompt_title_tracker;
      if (tracker && !tracker->done) {
        if (auto title = feed_prompt_title_tracker(*tracker, data)) {
          session.launch.name = std::move(*title);
          tracker.reset();
        }
      }
    }
  }
  registry.signal_change();
  return true;
}

std::expected<void, ipc::CommandError> resize_terminal_session(TerminalRegistry& registry,
                                                               const std::string& terminal_id, std::uint16_t cols,
                                                               std::uint16_t rows) {
  {
    std::lock_guard lock(registry.mutex);
    const auto found = registry.sessions.find(terminal_id);
    if (found == registry.sessions.end()) return std::unexpected(terminal_not_found());
    auto& session = found->second;
    session.cols = cols;
    session.rows = rows;
    session.screen->resize(cols, rows);
    if (session.console_master && !session.console_master->resize({rows, cols, 0, 0})) {
      return std::unexpected(terminal_operation_failed());
    }
  }
  registry.signal_change();
  return {};
}

}  // namespace brindlemoor::terminals
