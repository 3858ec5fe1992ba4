#include "companion_services/companion_terminal_screen.hpp"

#include "terminals/unicode_text.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

namespace brindlemoor::companion_services {
namespace {

constexpr char32_t escape = 0x1B;
constexpr char32_t bell = 0x07;

std::size_t saturating_sub(std::size_t value, std::uint64_t amount) {
  return amount >= value ? 0 : value - static_cast<std::size_t>(amount);
}

std::size_t saturating_add(std::size_t value, std::uint64_t amount) {
  const auto room = std::numeric_limits<std::size_t>::max() - value;
  return amount >= room ? std::numeric_limits<std::size_t>::max() : value + static_cast<std::size_t>(amount);
}

std::u32string trim_trailing_white_space(std::u32string_view line) {
  auto end = line.size();
  while (end > 0 && terminals::is_white_space(line[end - 1])) --end;
  return std::u32string(line.substr(0, end));
}

struct Screen {
  Screen(std::size_t width, std::size_t height) : rows(height, std::u32string(width, U' ')), bottom(height - 1) {}

  std::vector<std::u32string> rows;
  std::deque<std::u32string> scrollback;
  std::size_t column = 0, row = 0;
  std::size_t saved_column = 0, saved_row = 0;
  std::size_t top = 0, bottom = 0;
};

struct CsiParameters {
  std::vector<std::uint64_t> values;
  bool is_private = false;

  std::uint64_t at(std::size_t index) const { return index < values.size() ? values[index] : 0; }
  // The first parameter, 1 when there is none or it is 0.
  std::uint64_t count() const { return at(0) == 0 ? 1 : at(0); }
  bool names_alternate_screen() const {
    return std::ranges::any_of(values, [](std::uint64_t v) { return v == 47 || v == 1047 || v == 1049; });
  }
};

// Decimal digits behind an optional "+"; anything else, or a value beyond
// 64 bits, reads as 0.
std::uint64_t parse_parameter(std::u32string_view piece) {
  if (piece.starts_with(U'+')) piece.remove_prefix(1);
  if (piece.empty()) return 0;
  std::uint64_t value = 0;
  for (const char32_t c : piece) {
    if (c < U'0' || c > U'9') return 0;
    const std::uint64_t digit = c - U'0';
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

CsiParameters parse_parameters(std::u32string_view text) {
  CsiParameters parameters;
  if (text.starts_with(U'?')) {
    parameters.is_private = true;
    text.remove_prefix(1);
  }
  std::u32string kept;
  for (const char32_t c : text)
    if (c != U'<' && c != U'=' && c != U'>' && c != U'!') kept.push_back(c);
  if (kept.empty()) return parameters;
  std::u32string_view rest = kept;
  while (true) {
    const auto split = rest.find(U';');
    parameters.values.push_back(parse_parameter(rest.substr(0, split)));
    if (split == std::u32string_view::npos) break;
    rest.remove_prefix(split + 1);
  }
  return parameters;
}

class Emulator {
 public:
  Emulator(std::size_t width, std::size_t height)
      : width_(width), height_(height), main_(width, height), alternate_(width, height) {}

  void replay(std::u32string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
      const char32_t c = text[i];
      if (c != escape) {
        single(c);
        ++i;
        continue;
      }
      if (i + 1 >= text.size()) return;
      const auto next = escape_sequence(text, i);
      if (!next) return;
      i = *next;
    }
  }

  const Screen& active() const { return on_alternate_ ? alternate_ : main_; }

 private:
  Screen& screen() { return on_alternate_ ? alternate_ : main_; }

  std::size_t clamp_row(std::size_t row) const { return std::min(row, height_ - 1); }
  std::size_t clamp_column(std::size_t column) const { return std::min(column, width_ - 1); }

  void line_feed() {
    auto& s = screen();
    if (s.row < s.bottom)
      ++s.row;
    else
      scroll_up(1);
  }

  void scroll_up(std::uint64_t count) {
    auto& s = screen();
    // Past the region and the scrollback nothing more changes.
    const auto times = std::min<std::uint64_t>(count, s.bottom - s.top + 1 + terminal_scrollback_lines);
    const bool record = !on_alternate_ && s.top == 0;
    for (std::uint64_t n = 0; n < times; ++n) {
      if (record) {
        s.scrollback.push_back(trim_trailing_white_space(s.rows[s.top]));
        if (s.scrollback.size() > terminal_scrollback_lines) s.scrollback.pop_front();
      }
      s.rows.erase(s.rows.begin() + static_cast<std::ptrdiff_t>(s.top));
      s.rows.insert(s.rows.begin() + static_cast<std::ptrdiff_t>(s.bottom), blank_line());
    }
  }

  void scroll_down(std::uint64_t count) {
    auto& s = screen();
    const auto times = std::min<std::uint64_t>(count, s.bottom - s.top + 1);
    for (std::uint64_t n = 0; n < times; ++n) {
      s.rows.erase(s.rows.begin() + static_cast<std::ptrdiff_t>(s.bottom));
      s.rows.insert(s.rows.begin() + static_cast<std::ptrdiff_t>(s.top), blank_line());
    }
  }

  std::u32string blank_line() const { return std::u32string(width_, U' '); }

  void print(char32_t c) {
    auto& s = screen();
    if (s.column >= width_) {
      s.column = 0;
      line_feed();
    }
    s.rows[s.row][s.column] = c;
    ++s.column;
    last_printed_ = c;
  }

  void single(char32_t c) {
    auto& s = screen();
    switch (c) {
      case 0x08:
        s.column = saturating_sub(s.column, 1);
        return;
      case 0x09:
        s.column = std::min((s.column / 8 + 1) * 8, width_ - 1);
        return;
      case 0x0A:
      case 0x0B:
      case 0x0C:
        line_feed();
        return;
      case 0x0D:
        s.column = 0;
        return;
      default:
        if (c < 0x20 || c == 0x7F) return;
        print(c);
    }
  }

  // Where the text goes on after the sequence at `start` (an ESC with at
  // least one character after it); none when it runs to the end unfinished.
  std::optional<std::size_t> escape_sequence(std::u32string_view text, std::size_t start) {
    auto& s = screen();
    const char32_t c = text[start + 1];
    switch (c) {
      case U'7':
        s.saved_column = s.column;
        s.saved_row = s.row;
        break;
      case U'8':
        s.column = s.saved_column;
        s.row = s.saved_row;
        break;
      case U'D':
        line_feed();
        break;
      case U'E':
        s.column = 0;
        line_feed();
        break;
      case U'M':
        if (s.row == s.top)
          scroll_down(1);
        else
          s.row = std::max(saturating_sub(s.row, 1), s.top);
        break;
      case U'c':
        main_ = Screen(width_, height_);
        alternate_ = Screen(width_, height_);
        on_alternate_ = false;
        break;
      case U'[':
        return control_sequence(text, start + 2);
      case U']':
      case U'^':
      case U'_':
      case U'P':
        return skip_string(text, start + 2);
      case U'(':
      case U')':
      case U'*':
      case U'+':
        return start + 3;
      default:
        break;
    }
    return start + 2;
  }

  static std::optional<std::size_t> skip_string(std::u32string_view text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
      if (text[i] == bell) return i + 1;
      if (text[i] == escape && i + 1 < text.size() && text[i + 1] == U'\\') return i + 2;
    }
    return std::nullopt;
  }

  std::optional<std::size_t> control_sequence(std::u32string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && (text[end] < 0x40 || text[end] > 0x7E)) ++end;
    if (end >= text.size()) return std::nullopt;
    apply_csi(text[end], parse_parameters(text.substr(from, end - from)));
    return end + 1;
  }

  void apply_csi(char32_t final_char, const CsiParameters& p) {
    auto& s = screen();
    auto& line = s.rows[s.row];
    const auto n = p.count();
    switch (final_char) {
      case U'A':
        s.row = std::clamp(saturating_sub(s.row, n), s.top, s.bottom);
        break;
      case U'B':
        s.row = std::clamp(saturating_add(s.row, n), s.top, s.bottom);
        break;
      case U'C':
        s.column = clamp_column(saturating_add(s.column, n));
        break;
      case U'D':
        s.column = clamp_column(saturating_sub(s.column, n));
        break;
      case U'E':
        s.row = std::clamp(saturating_add(s.row, n), s.top, s.bottom);
        s.column = 0;
        break;
      case U'F':
        s.row = std::clamp(saturating_sub(s.row, n), s.top, s.bottom);
        s.column = 0;
        break;
      case U'G':
      case U'`':
        s.column = clamp_column(saturating_sub(saturating_add(0, n), 1));
        break;
      case U'H':
      case U'f':
        s.row = clamp_row(saturating_sub(saturating_add(0, p.at(0)), 1));
        s.column = clamp_column(saturating_sub(saturating_add(0, p.at(1)), 1));
        break;
      case U'd':
        s.row = clamp_row(saturating_sub(saturating_add(0, n), 1));
        break;
      case U'@': {
        const auto count = std::min<std::uint64_t>(n, width_ - std::min(s.column, width_));
        line.insert(std::min(s.column, width_), static_cast<std::size_t>(count), U' ');
        line.resize(width_);
        break;
      }
      case U'P': {
        const auto from = std::min(s.column, width_);
        const auto to = std::min(saturating_add(from, n), width_);
        line.erase(from, to - from);
        line.resize(width_, U' ');
        break;
      }
      case U'X': {
        const auto from = std::min(s.column, width_);
        const auto to = std::min(saturating_add(from, n), width_);
        std::fill(line.begin() + static_cast<std::ptrdiff_t>(from), line.begin() + static_cast<std::ptrdiff_t>(to),
                  U' ');
        break;
      }
      case U'J':
        erase_in_display(p.at(0));
        break;
      case U'K':
        erase_in_line(line, p.at(0));
        break;
      case U'L':
        if (s.top <= s.row && s.row <= s.bottom) {
          const auto times = std::min<std::uint64_t>(n, s.bottom - s.row + 1);
          for (std::uint64_t i = 0; i < times; ++i) {
            s.rows.insert(s.rows.begin() + static_cast<std::ptrdiff_t>(s.row), blank_line());
            s.rows.erase(s.rows.begin() + static_cast<std::ptrdiff_t>(s.bottom + 1));
          }
        }
        break;
      case U'M':
        if (s.top <= s.row && s.row <= s.bottom) {
          const auto times = std::min<std::uint64_t>(n, s.bottom - s.row + 1);
          for (std::uint64_t i = 0; i < times; ++i) {
            s.rows.erase(s.rows.begin() + static_cast<std::ptrdiff_t>(s.row));
            s.rows.insert(s.rows.begin() + static_cast<std::ptrdiff_t>(s.bottom), blank_line());
          }
        }
        break;
      case U'S':
        scroll_up(n);
        break;
      case U'T':
        scroll_down(n);
        break;
      case U'b':
        repeat_last(n);
        break;
      case U'r': {
        s.top = clamp_row(saturating_sub(saturating_add(0, p.at(0)), 1));
        const std::uint64_t bottom_line = p.values.size() >= 2 && p.at(1) != 0 ? p.at(1) : height_;
        s.bottom = std::clamp(saturating_sub(saturating_add(0, bottom_line), 1), s.top, height_ - 1);
        s.column = 0;
        s.row = s.top;
        break;
      }
      case U's':
        s.saved_column = s.column;
        s.saved_row = s.row;
        break;
      case U'u':
        s.column = s.saved_column;
        s.row = s.saved_row;
        break;
      case U'h':
        if (p.is_private && p.names_alternate_screen()) {
          alternate_ = Screen(width_, height_);
          on_alternate_ = true;
        }
        break;
      case U'l':
        if (p.is_private && p.names_alternate_screen()) on_alternate_ = false;
        break;
      default:
        break;
    }
  }

  void erase_in_display(std::uint64_t mode) {
    auto& s = screen();
    if (mode == 2 || mode == 3) {
      for (auto& line : s.rows) line = blank_line();
      if (mode == 3) s.scrollback.clear();
    } else if (mode == 1) {
      for (std::size_t r = 0; r < s.row; ++r) s.rows[r] = blank_line();
      erase_in_line(s.rows[s.row], 1);
    } else {
      erase_in_line(s.rows[s.row], 0);
      for (std::size_t r = s.row + 1; r < height_; ++r) s.rows[r] = blank_line();
    }
  }

  void erase_in_line(std::u32string& line, std::uint64_t mode) {
    const auto column = screen().column;
    if (mode == 1) {
      std::fill_n(line.begin(), clamp_column(column) + 1, U' ');
    } else if (mode == 2) {
      line = blank_line();
    } else if (column < width_) {
      std::fill(line.begin() + static_cast<std::ptrdiff_t>(column), line.end(), U' ');
    }
  }

  // Once the screen and the scrollback are filled with the character, more
  // repetitions only move the cursor around a line: the count is cut to
  // that point plus the remainder of a line.
  void repeat_last(std::uint64_t count) {
    const std::uint64_t saturated = static_cast<std::uint64_t>(height_ + terminal_scrollback_lines + 2) * width_;
    if (count > saturated) count = saturated + (count - saturated) % width_;
    const char32_t c = last_printed_;
    for (std::uint64_t i = 0; i < count; ++i) print(c);
  }

  std::size_t width_, height_;
  Screen main_, alternate_;
  bool on_alternate_ = false;
  char32_t last_printed_ = U' ';
};

bool is_blank(const std::u32string& line) {
  return std::ranges::all_of(line, [](char32_t c) { return terminals::is_white_space(c); });
}

}  // namespace

std::string render_terminal_screen(std::string_view output, std::size_t width, std::size_t height) {
  Emulator emulator(width, height);
  emulator.replay(terminals::decode_utf8(output));
  const auto& screen = emulator.active();
  std::vector<std::u32string> lines(screen.scrollback.begin(), screen.scrollback.end());
  for (const auto& row : screen.rows) lines.push_back(trim_trailing_white_space(row));
  if (lines.size() > terminal_scrollback_lines)
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(terminal_scrollback_lines));
  auto first = std::ranges::find_if_not(lines, is_blank);
  auto last = std::find_if_not(lines.rbegin(), lines.rend(), is_blank).base();
  std::string rendered;
  std::size_t blank_run = 0;
  bool any = false;
  for (auto line = first; line < last; ++line) {
    blank_run = is_blank(*line) ? blank_run + 1 : 0;
    if (blank_run > 2) continue;
    if (any) rendered.push_back('\n');
    rendered += terminals::encode_utf8(*line);
    any = true;
  }
  return rendered;
}

}  // namespace brindlemoor::companion_services
