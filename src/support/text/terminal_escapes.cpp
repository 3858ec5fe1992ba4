#include "support/text/terminal_escapes.hpp"

#include "support/text/utf8.hpp"

namespace brindlemoor::support {
namespace {

constexpr char escape = '\x1b';
constexpr char bell = '\x07';

bool is_final_byte(char c) { return c >= '@' && c <= '~'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::size_t end_after_first_letter(std::string_view text, std::size_t at) {
  for (; at < text.size(); ++at) {
    if (is_ascii_letter(text[at])) return at + 1;
  }
  return text.size();
}

std::size_t end_of_control_sequence(std::string_view text, std::size_t at) {
  for (; at < text.size(); ++at) {
    if (is_final_byte(text[at])) return at + 1;
  }
  return text.size();
}

std::size_t end_of_os_command(std::string_view text, std::size_t at) {
  for (; at < text.size(); ++at) {
    if (text[at] == bell) return at + 1;
    if (text[at] == escape && at + 1 < text.size() && text[at + 1] == '\\') return at + 2;
  }
  return text.size();
}

}  // namespace

std::size_t escape_sequence_end(std::string_view text, std::size_t at, EscapeForms forms) {
  const std::size_t next = at + 1;
  if (next >= text.size()) return text.size();
  if (forms == EscapeForms::through_first_letter) return end_after_first_letter(text, next);
  if (text[next] == '[') return end_of_control_sequence(text, next + 1);
  if (text[next] == ']' && forms == EscapeForms::with_os_commands) return end_of_os_command(text, next + 1);
  return next + char_length_at(text, next);
}

std::string remove_escape_sequences(std::string_view text, EscapeForms forms) {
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
    at = escape_sequence_end(text, next, forms);
  }
  return kept;
}

}  // namespace brindlemoor::support
