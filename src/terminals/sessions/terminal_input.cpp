#include "terminals/sessions/terminal_input.hpp"

#include "agents/manifest/agent_manifest.hpp"
#include "support/text/utf8.hpp"
#include "terminals/sessions/terminal_errors.hpp"

#include <algorithm>
#include <chrono>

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

std::expected<bool, ipc::CommandError> write_to_session(TerminalSession& session, std::string_view data) {
  const InputEffects effects{.interrupts_or_submits = interrupts_or_submits(data),
                             .shows_text = has_visible_text(data),
                             .submits_line = submits_line(data)};
  switch (session.write_input(data, effects)) {
    case InputWritten::not_live:
      return false;
    case InputWritten::failed:
      return std::unexpected(terminal_operation_failed());
    case InputWritten::written:
      return true;
  }
  return false;
}

// Waits until the program has shown something since its output ended at
// `before` (the echo of typed text) and `floor` has passed, or until
// `ceiling`, whichever comes first.
void wait_for_echo(const TerminalSession& session, std::uint64_t before, std::chrono::steady_clock::time_point floor,
                   std::chrono::steady_clock::time_point ceiling) {
  while (true) {
    const std::uint64_t seen = session.change_count();
    const bool echoed = session.output_end() > before;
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

  const std::uint64_t before = session->output_end();
  const auto written = write_to_session(*session, data.substr(0, enter_at));
  if (!written || !*written) return written;
  const auto pause = agents::agent_terminal_facts(session->kind()).submit_pause;
  const auto now = std::chrono::steady_clock::now();
  wait_for_echo(*session, before, now + pause, now + std::max(pause, submit_echo_wait));
  return write_to_session(*session, data.substr(enter_at));
}

std::expected<void, ipc::CommandError> resize_terminal_session(TerminalRegistry& registry,
                                                               const std::string& terminal_id, std::uint16_t cols,
                                                               std::uint16_t rows) {
  const auto session = registry.find(terminal_id);
  if (!session) return std::unexpected(terminal_not_found());
  if (!session->resize(cols, rows)) return std::unexpected(terminal_operation_failed());
  return {};
}

}  // namespace brindlemoor::terminals
