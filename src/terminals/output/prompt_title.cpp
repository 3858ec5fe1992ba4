#include "terminals/output/prompt_title.hpp"

#include "support/text/ascii_text.hpp"
#include "support/text/utf8.hpp"

#include <array>

namespace brindlemoor::terminals {
namespace {

constexpr std::size_t max_line_chars = 4096;
constexpr std::size_t max_escape_chars = 32;
constexpr std::size_t max_title_chars = 64;
constexpr std::size_t max_title_bytes = 100;
constexpr char32_t escape_char = 0x1B;

constexpr std::array<std::string_view, 7> question_answers{"no",    "yes",      "trust",       "allow",
                                                           "login", "continue", "yes, proceed"};
constexpr std::array<std::string_view, 5> polite_lead_ins{"can you please ", "could you please ", "can you ",
                                                          "could you ", "please "};

void clear_line(PromptTitleTracker& tracker) {
  tracker.line.clear();
  tracker.cursor = 0;
  tracker.untracked = false;
}

bool is_final_byte(char32_t c) { return c >= 0x40 && c <= 0x7E; }

void handle_sequence(PromptTitleTracker& tracker, const std::u32string& s) {
  if (s == U"[I" || s == U"[O") return;
  if (s == U"[200~") {
    tracker.bracketed_paste = true;
    return;
  }
  if (s == U"[201~") {
    tracker.bracketed_paste = false;
    return;
  }
  if (s.starts_with(U'[') && std::u32string_view(U"MRcmnt").find(s.back()) != std::u32string_view::npos) return;
  if (tracker.bracketed_paste) {
    tracker.untracked = true;
  } else if (s == U"[D" || s == U"OD") {
    if (tracker.cursor > 0) --tracker.cursor;
  } else if (s == U"[C" || s == U"OC") {
    if (tracker.cursor < tracker.line.size()) ++tracker.cursor;
  } else if (s == U"[H" || s == U"OH" || s == U"[1~" || s == U"[7~") {
    tracker.cursor = 0;
  } else if (s == U"[F" || s == U"OF" || s == U"[4~" || s == U"[8~") {
    tracker.cursor = tracker.line.size();
  } else if (s == U"[3~") {
    if (tracker.cursor < tracker.line.size()) tracker.line.erase(tracker.cursor, 1);
  } else {
    tracker.untracked = true;
  }
}

void collect_escape(PromptTitleTracker& tracker, char32_t c) {
  auto& s = *tracker.escape;
  s.push_back(c);
  bool complete = false;
  if (s.size() == 1) {
    if (c == U'P' || c == U']' || c == U'^' || c == U'_') {
      tracker.escape.reset();
      tracker.in_control_string = true;
      tracker.after_escape = false;
      return;
    }
    complete = c != U'[' && c != U'O';
  } else {
    complete = !(s.starts_with(U'[') && !is_final_byte(c) && s.size() < max_escape_chars);
  }
  if (!complete) return;
  const std::u32string sequence = std::move(s);
  tracker.escape.reset();
  handle_sequence(tracker, sequence);
}

void delete_word_backwards(PromptTitleTracker& tracker) {
  while (tracker.cursor > 0 && support::is_white_space(tracker.line[tracker.cursor - 1])) {
    tracker.line.erase(--tracker.cursor, 1);
  }
  while (tracker.cursor > 0 && !support::is_white_space(tracker.line[tracker.cursor - 1])) {
    tracker.line.erase(--tracker.cursor, 1);
  }
}

std::optional<std::string> derive_title(const std::u32string& line) {
  const std::string text = support::join_words(support::encode_utf8(line));
  if (text.empty() || text.starts_with('/')) return std::nullopt;

  std::size_t letters = 0;
  for (const char32_t c : support::decode_utf8(text)) {
    if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= 0xAA && support::is_alphabetic(c))) ++letters;
  }
  if (letters < 3) return std::nullopt;

  const std::string lowered = support::ascii_lower(text);
  for (const auto answer : question_answers) {
    if (lowered == answer) return std::nullopt;
  }
  std::string_view request = text;
  for (const auto lead_in : polite_lead_ins) {
    if (lowered.starts_with(lead_in)) {
      request.remove_prefix(lead_in.size());
      break;
    }
  }

  // Whole characters while both limits hold.
  std::size_t taken_bytes = 0;
  std::size_t taken_chars = 0;
  while (taken_bytes < request.size() && taken_chars < max_title_chars) {
    const std::size_t next = support::char_length_at(request, taken_bytes);
    if (taken_bytes + next > max_title_bytes) break;
    taken_bytes += next;
    ++taken_chars;
  }
  if (taken_bytes == request.size()) {
    if (request.empty()) return std::nullopt;
    return std::string(request);
  }
  std::string title(request.substr(0, taken_bytes));
  if (const auto space = title.rfind(' '); space != std::string::npos && space > title.size() / 2) {
    title = truncate_prompt_title_text(std::move(title), space);
  }
  return title + "\u2026";
}

// One character typed while no escape sequence or control string is open;
// the title when this character submits a request.
std::optional<std::string> handle_key(PromptTitleTracker& tracker, char32_t c) {
  switch (c) {
    case 0x01:
      tracker.cursor = 0;
      return std::nullopt;
    case 0x03:
    case 0x15:
      clear_line(tracker);
      return std::nullopt;
    case 0x05:
      tracker.cursor = tracker.line.size();
      return std::nullopt;
    case 0x08:
    case 0x7F:
      if (tracker.cursor > 0) tracker.line.erase(--tracker.cursor, 1);
      return std::nullopt;
    case 0x09:
      if (tracker.bracketed_paste) {
        push_prompt_title_char(tracker, U' ');
      } else {
        tracker.untracked = true;
      }
      return std::nullopt;
    case 0x0A:
    case 0x0D: {
      if (tracker.bracketed_paste) {
        push_prompt_title_char(tracker, U' ');
        return std::nullopt;
      }
      std::optional<std::string> title;
      if (!tracker.untracked) title = derive_title(tracker.line);
      clear_line(tracker);
      return title;
    }
    case 0x0B:
      if (tracker.cursor <= tracker.line.size()) tracker.line.resize(tracker.cursor);
      return std::nullopt;
    case 0x17:
      delete_word_backwards(tracker);
      return std::nullopt;
    case escape_char:
      tracker.escape.emplace();
      return std::nullopt;
    default:
      if (c < 0x20 || (c >= 0x80 && c <= 0x9F)) return std::nullopt;
      push_prompt_title_char(tracker, c);
      return std::nullopt;
  }
}

}  // namespace

void push_prompt_title_char(PromptTitleTracker& tracker, char32_t c) {
  if (tracker.line.size() >= max_line_chars) {
    tracker.untracked = true;
    return;
  }
  tracker.line.insert(tracker.cursor, 1, c);
  ++tracker.cursor;
}

std::string truncate_prompt_title_text(std::string text, std::size_t length) {
  if (length < text.size()) text.resize(length);
  return text;
}

std::optional<std::string> feed_prompt_title_tracker(PromptTitleTracker& tracker, std::string_view text) {
  if (tracker.done) return std::nullopt;
  for (const char32_t c : support::decode_utf8(text)) {
    if (tracker.in_control_string) {
      if (c == 0x07 || (c == U'\\' && tracker.after_escape)) tracker.in_control_string = false;
      tracker.after_escape = c == escape_char;
    } else if (tracker.escape) {
      collect_escape(tracker, c);
    } else if (auto title = handle_key(tracker, c)) {
      tracker.done = true;
      return title;
    }
  }
  return std::nullopt;
}

}  // namespace brindlemoor::terminals
