#include "agents/models/cli_output.hpp"

#include "support/text/control_characters.hpp"
#include "support/text/terminal_escapes.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>

namespace brindlemoor::agents {
namespace {

constexpr std::size_t max_clean_cli_output_chars = 65'536;
constexpr std::size_t max_label_chars = 1'000;
constexpr std::size_t max_version_chars = 80;
constexpr std::size_t max_version_line_bytes = 80;
constexpr std::string_view marker_punctuation = "(),.:;[]{}";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_version_char(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '+';
}

std::string_view trim_to_version_chars(std::string_view piece) {
  while (!piece.empty() && !is_version_char(piece.front())) piece.remove_prefix(1);
  while (!piece.empty() && !is_version_char(piece.back())) piece.remove_suffix(1);
  return piece;
}

// Digits, a "." or "-", and a part that begins with a digit; one leading "v" aside.
bool reads_as_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  const auto separator = text.find_first_of(".-");
  if (separator == std::string_view::npos || separator == 0) return false;
  if (!std::ranges::all_of(text.substr(0, separator), is_ascii_digit)) return false;
  auto after = text.substr(separator + 1);
  after = after.substr(0, after.find_first_of(".-"));
  return !after.empty() && is_ascii_digit(after.front());
}

std::string_view trim_marker_punctuation(std::string_view piece) {
  const auto first = piece.find_first_not_of(marker_punctuation);
  if (first == std::string_view::npos) return {};
  return piece.substr(first, piece.find_last_not_of(marker_punctuation) - first + 1);
}

bool lists_entry(std::string_view help, std::string_view entry) {
  for (const auto word : support::split_white_space(help)) {
    const auto piece = trim_marker_punctuation(word);
    if (!piece.starts_with(entry)) continue;
    // "--model=<name>" and "--format<fmt>" name their entry; "--model-name" does not.
    if (piece.size() == entry.size() || piece[entry.size()] == '<' || piece[entry.size()] == '=') return true;
  }
  return false;
}

}  // namespace

std::string clean_cli_output(std::string_view text) {
  std::string copy;
  copy.reserve(std::min(text.size(), max_clean_cli_output_bytes + 4));
  std::size_t at = 0;
  while (at < text.size() && copy.size() <= max_clean_cli_output_bytes) {
    if (text[at] == '\x1b') {
      at = support::escape_sequence_end(text, at, support::EscapeForms::control_sequences);
      continue;
    }
    const auto character = text.substr(at, support::char_length_at(text, at));
    at += character.size();
    if (character != "\n" && character != "\r" && support::is_control_character(character)) continue;
    copy.append(character);
  }
  return std::string(support::cut_at_char_count(support::trim_white_space(copy), max_clean_cli_output_chars));
}

std::string sanitize_cli_label(std::string_view name) {
  std::string label;
  std::size_t kept = 0;
  for (std::size_t at = 0; at < name.size() && kept < max_label_chars;) {
    const auto character = name.substr(at, support::char_length_at(name, at));
    at += character.size();
    if (support::is_control_character(character)) continue;
    label.append(character);
    ++kept;
  }
  return label;
}

std::optional<std::string> extract_cli_version(std::string_view cleaned) {
  for (const auto word : support::split_white_space(cleaned)) {
    auto piece = trim_to_version_chars(word);
    if (!reads_as_version(piece)) continue;
    // A version that ends its sentence ("… version 1.0.102.") is read without the sentence's period.
    while (piece.ends_with('.')) piece.remove_suffix(1);
    return std::string(support::cut_at_char_count(piece, max_version_chars));
  }
  for (std::string_view rest = cleaned; !rest.empty();) {
    const auto end = rest.find('\n');
    const auto line = support::trim_white_space(rest.substr(0, end));
    if (!line.empty() && line.size() <= max_version_line_bytes) return std::string(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::optional<std::string_view> find_next_missing_marker(MarkerCursor& cursor, std::string_view help) {
  while (!cursor.remaining.empty()) {
    const auto entry = cursor.remaining.front();
    cursor.remaining = cursor.remaining.subspan(1);
    if (!lists_entry(help, entry)) return entry;
  }
  return std::nullopt;
}

}  // namespace brindlemoor::agents
