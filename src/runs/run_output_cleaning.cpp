#include "runs/run_output_cleaning.hpp"

#include <algorithm>

#include "support/utf8.hpp"

namespace brindlemoor::runs {
namespace {

constexpr char escape = '\x1b';
constexpr char bell = '\x07';

// Where an operating system command that starts at `at` (just after ESC ])
// ends, past its terminator; the end of the text without one.
std::size_t end_of_os_command(std::string_view text, std::size_t at) {
  for (; at < text.size(); ++at) {
    if (text[at] == bell) return at + 1;
    if (text[at] == escape && at + 1 < text.size() && text[at + 1] == '\\') return at + 2;
  }
  return text.size();
}

// Where a control sequence that starts at `at` (just after ESC [) ends, past
// its final byte; the end of the text without one.
std::size_t end_of_control_sequence(std::string_view text, std::size_t at) {
  for (; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x40 && byte <= 0x7e) return at + 1;
  }
  return text.size();
}

}  // namespace

std::string remove_terminal_escape_sequences(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto next = text.find(escape, at);
    if (next == std::string_view::npos) {
      kept.append(text.substr(at));
      break;
    }
    kept.append(text.substr(at, next - at));
    if (next + 1 >= text.size()) break;
    const char kind = text[next + 1];
    if (kind == ']') {
      at = end_of_os_command(text, next + 2);
    } else if (kind == '[') {
      at = end_of_control_sequence(text, next + 2);
    } else {
      at = next + 2;
    }
  }
  return kept;
}

std::string clean_run_output(std::string_view output) {
  std::string text = support::decode_lossy(remove_terminal_escape_sequences(output));
  std::erase(text, '\r');
  return text;
}

}  // namespace brindlemoor::runs
