#include "terminals/output/terminal_screen.hpp"

#include "support/numbers/saturating_add.hpp"
#include "support/text/ascii_text.hpp"
#include "support/text/byte_blocks.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>

#include <unicode/uchar.h>

namespace brindlemoor::terminals {
namespace {

constexpr unsigned char escape_byte = 0x1B;
constexpr unsigned char bell_byte = 0x07;
constexpr unsigned char cancel_byte = 0x18;
constexpr unsigned char substitute_byte = 0x1A;
constexpr char32_t screen_replacement_char = 0xFFFD;
constexpr char32_t zero_width_joiner = 0x200D;
constexpr char32_t wide_right_half = TerminalScreen::Cell::wide_right_half;
constexpr std::size_t tab_width = 8;
// Marks joined to one cell beyond these are dropped: a stream of nothing but
// marks must not grow a cell without end.
constexpr std::size_t max_joined_chars = 32;

std::size_t saturating_sub(std::size_t value, std::uint64_t amount) {
  return amount >= value ? 0 : value - static_cast<std::size_t>(amount);
}

using support::saturating_add;

// Hangul vowels and final consonants of conjoining jamo: they make one
// syllable with the initial consonant before them, in its two cells.
bool is_conjoining_jamo_tail(char32_t c) { return (c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF); }

// Cells a character takes: 2 for East Asian wide and full-width ones, 0 for
// combining marks, format characters (joiners among them) and the tails of
// conjoining jamo, which join the character before them.
std::size_t char_width(char32_t c) {
  if (c < 0x300) return 1;
  if (is_conjoining_jamo_tail(c)) return 0;
  const auto category = u_charType(static_cast<UChar32>(c));
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR) return 0;
  const auto east_asian = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
  return east_asian == U_EA_WIDE || east_asian == U_EA_FULLWIDTH ? 2 : 1;
}

bool is_blank_char(char32_t c) { return c == U' ' || (c >= 0x80 && support::is_white_space(c)); }

// The DEC line-drawing characters that G0 shows in place of 0x5F..0x7E.
char32_t line_drawing_char(unsigned char b) {
  static constexpr char32_t drawn[] = {
      U' ',   0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
      0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
      0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
  };
  return b >= 0x5F && b <= 0x7E ? drawn[b - 0x5F] : b;
}

const TerminalScreen::Joined* joined_at(const TerminalScreen::Line& line, std::size_t column) {
  const auto found = std::ranges::find(line.joined, column, &TerminalScreen::Joined::column);
  return found == line.joined.end() ? nullptr : &*found;
}

// Entries whose cell was written over go, so that each column has one at most.
void drop_stale_joined(TerminalScreen::Line& line) {
  std::erase_if(line.joined, [&](const TerminalScreen::Joined& joined) {
    return joined.column >= line.cells.size() || !line.cells[joined.column].has_joined();
  });
}

std::string line_text(const TerminalScreen::Line& line) {
  std::u32string chars;
  chars.reserve(line.cells.size());
  for (std::size_t column = 0; column < line.cells.size(); ++column) {
    const auto& cell = line.cells[column];
    if (cell.ch() == wide_right_half) continue;
    chars.push_back(cell.ch());
    if (!cell.has_joined()) continue;
    if (const auto* joined = joined_at(line, column)) chars += joined->chars;
  }
  auto end = chars.size();
  while (end > 0 && support::is_white_space(chars[end - 1])) --end;
  chars.resize(end);
  return support::encode_utf8(chars);
}

// How many bytes the text begins with that are printable ASCII (0x20..0x7E).
std::size_t printable_ascii_prefix(const unsigned char* text, std::size_t size) {
  std::size_t at = 0;
  for (; at + support::byte_block_size <= size; at += support::byte_block_size) {
    // Below 0x20 wraps around, so one unsigned comparison finds both ends.
    const auto shifted = support::load_block(reinterpret_cast<const char*>(text + at)) - support::block_of(0x20);
    const std::size_t lane = support::first_set_lane(shifted >= support::block_of(0x7F - 0x20));
    if (lane < support::byte_block_size) return at + lane;
  }
  while (at < size && text[at] >= 0x20 && text[at] < 0x7F) ++at;
  return at;
}

// The bytes as cells drawn now, sixteen at a time.
void draw_ascii(TerminalScreen::Cell* out, const unsigned char* text, std::size_t count) {
  using Wide = char32_t __attribute__((vector_size(64)));
  std::size_t at = 0;
  for (; at + support::byte_block_size <= count; at += support::byte_block_size) {
    const Wide cells = __builtin_convertvector(support::load_block(reinterpret_cast<const char*>(text + at)), Wide) |
                       TerminalScreen::Cell::fresh_mark;
    std::memcpy(static_cast<void*>(out + at), &cells, sizeof(cells));
  }
  for (; at < count; ++at) out[at].value = text[at] | TerminalScreen::Cell::fresh_mark;
}

// The bytes between a colour code's "ESC [" and its "m".
bool is_colour_parameter(unsigned char b) { return (b >= '0' && b <= '9') || b == ';' || b == ':'; }

// Whether the ESC at `at` begins a colour code, complete in the text.
bool colour_code_at(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size() || text[at + 1] != '[') return false;
  std::size_t end = at + 2;
  while (end < text.size() && is_colour_parameter(static_cast<unsigned char>(text[end]))) ++end;
  return end < text.size() && text[end] == 'm';
}

// How long the plain output is that the text begins with: output that only
// prints and moves down a line at a time, so that its rows end up wherever
// the lines after them push them. Printable characters (well-formed or not),
// colour codes, and the controls that act on the cursor's row alone or on
// nothing: all of C0 and DEL but ESC, VT and FF (which move down like LF but
// are rare enough to draw). Fast output has a control every few dozen bytes
// (line ends, colours), so a block of bytes is looked at whole: the plain
// controls pass as they are, and only escapes are read one by one. A colour
// code holds no ESC, VT or FF, so each of those begins one or ends the plain
// output wherever the blocks are cut, and where one colour code ends never
// decides where the next block starts: the blocks follow each other while
// the codes are read.
std::size_t plain_output_length(std::string_view text) {
  // The ESCs, VTs and FFs of the block at `at`, as bits.
  const auto stops_at = [&](std::size_t at) -> std::uint32_t {
    if (at >= text.size()) return 0;
    // Blanks after the end of the text are plain.
    const auto block = support::load_block_filled(text.substr(at), ' ');
    // VT and FF are neighbours: one unsigned comparison finds both.
    return support::lane_bits((block == support::block_of(escape_byte)) |
                              (block - support::block_of(0x0B) < support::block_of(2)));
  };
  // Two blocks at a time: more of them hold an escape, and the loop turns
  // fewer times for the same escapes.
  for (std::size_t at = 0; at < text.size(); at += 2 * support::byte_block_size) {
    for (std::uint32_t stops = stops_at(at) | (stops_at(at + support::byte_block_size) << support::byte_block_size);
         stops != 0; stops &= stops - 1) {
      const std::size_t stop = at + static_cast<std::size_t>(std::countr_zero(stops));
      if (text[stop] != escape_byte || !colour_code_at(text, stop)) return stop;
    }
  }
  return text.size();
}

// How many bytes the character a lead byte begins takes, as the screen
// decodes it (no check of the bytes after it); 0 for a byte that begins none.
std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The character that the non-ASCII bytes ending at `end` show, decoded as
// the screen decodes them: a stray continuation byte or a sequence cut
// short shows U+FFFD.
char32_t char_ending_at(std::string_view text, std::size_t end) {
  const auto byte_at = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (byte_at(start) & 0xC0U) == 0x80U) --start;
  if (utf8_sequence_length(byte_at(start)) != end - start) return screen_replacement_char;
  char32_t c = byte_at(start) & (0x7FU >> (end - start));
  for (std::size_t at = start + 1; at < end; ++at) c = (c << 6U) | (byte_at(at) & 0x3FU);
  return c;
}

struct LastPrinted {
  bool known = true;
  std::optional<char32_t> character;  // none when nothing was printed
};

// The last character plain output prints before `end`.
LastPrinted last_printed_before(std::string_view text, std::size_t end, std::size_t columns) {
  const auto byte_at = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  while (end > 0) {
    const unsigned char b = byte_at(end - 1);
    if (b == 'm') {
      // The end of a colour code, or an m that shows.
      std::size_t start = end - 1;
      while (start > 0 && is_colour_parameter(byte_at(start - 1))) --start;
      if (start < 2 || text[start - 1] != '[' || byte_at(start - 2) != escape_byte) return {true, U'm'};
      end = start - 2;
    } else if (b < 0x20 || b == 0x7F) {
      --end;
    } else if (b < 0x80) {
      return {true, b};
    } else {
      // C1 controls and marks of no width print nothing: what came before
      // them is not worth looking for.
      const char32_t c = char_ending_at(text, end);
      const std::size_t width = c >= 0x80 && c <= 0x9F ? 0 : char_width(c);
      if (width == 0 || width > columns) return {false, std::nullopt};
      return {true, c};
    }
  }
  return {};
}

}  // namespace

bool ScreenText::holds_fresh(std::string_view phrase) const {
  if (phrase.empty()) return false;
  // Looked for on every answer, a few dozen phrases over a whole screen:
  // the C library's search passes over most of the text without stopping at
  // each letter a phrase begins with.
  for (std::size_t from = 0; from + phrase.size() <= text.size();) {
    const void* found = ::memmem(text.data() + from, text.size() - from, phrase.data(), phrase.size());
    if (found == nullptr) return false;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    if (std::any_of(fresh.begin() + static_cast<std::ptrdiff_t>(at),
                    fresh.begin() + static_cast<std::ptrdiff_t>(at + phrase.size()),
                    [](std::uint8_t f) { return f != 0; })) {
      return true;
    }
    from = at + 1;
  }
  return false;
}

TerminalScreen::TerminalScreen(std::size_t columns, std::size_t rows, bool keeps_scrollback)
    : columns_(std::max<std::size_t>(columns, 1)),
      rows_(std::max<std::size_t>(rows, 1)),
      keeps_scrollback_(keeps_scrollback) {
  main_ = fresh_buffer();
  alternate_ = fresh_buffer();
  reset_tab_stops();
}

TerminalScreen::Buffer TerminalScreen::fresh_buffer() const {
  Buffer buffer;
  buffer.lines.resize(rows_);
  for (auto& line : buffer.lines) clear_line(line);
  buffer.bottom = rows_ - 1;
  return buffer;
}

void TerminalScreen::Buffer::rotate_up(std::size_t first, std::size_t last) {
  for (std::size_t at = first; at < last; ++at) std::swap(line(at), line(at + 1));
}

void TerminalScreen::Buffer::rotate_down(std::size_t first, std::size_t last) {
  for (std::size_t at = last; at > first; --at) std::swap(line(at), line(at - 1));
}

void TerminalScreen::forget_fresh(Buffer& buffer) {
  for (auto& line : buffer.lines)
    for (auto& cell : line.cells) cell.value &= ~Cell::fresh_mark;
}

void TerminalScreen::clear_line(Line& line) const {
  line.cells.assign(columns_, blank());
  line.joined.clear();
  line.wrapped = false;
}

ScreenCursor TerminalScreen::cursor() const {
  const auto& buffer = active();
  return {buffer.row, std::min(buffer.column, columns_ - 1)};
}

void TerminalScreen::mark_input_submitted() {
  forget_fresh(main_);
  forget_fresh(alternate_);
  ++version_;
}

std::size_t TerminalScreen::skip_scrolled_off(std::string_view output) {
  auto& buffer = active();
  // Line-drawing characters print other than the bytes that the last one
  // printed is read from.
  if (state_ != State::ground || pending_bytes_ != 0 || buffer.top != 0 || buffer.bottom != rows_ - 1 ||
      line_drawing_) {
    return 0;
  }
  // Rows' worth of line feeds push every row off the screen; the kept
  // scrollback takes as many more.
  const std::size_t pushing_off = rows_ - 1 + (keeps_scrollback_ && !on_alternate_ ? scrollback_limit : 0);
  // Drawing starts after a CR LF with the cursor on the bottom row, which
  // that line feed's scroll left blank: one with `rows_` line feeds up to it
  // from wherever the cursor stood, and `pushing_off` of plain output after.
  const char* bottom_reached = nullptr;  // the line feed that reaches it
  for (std::size_t line_feeds = 0, from = 0; line_feeds < rows_; ++line_feeds) {
    bottom_reached = static_cast<const char*>(std::memchr(output.data() + from, '\n', output.size() - from));
    if (bottom_reached == nullptr) return 0;
    from = static_cast<std::size_t>(bottom_reached - output.data()) + 1;
  }
  // The line feed before `end` with `after` more between it and `end`; none
  // when it would come before the bottom is reached.
  const auto line_feed_before = [&](std::size_t end, std::size_t after) -> std::optional<std::size_t> {
    for (;; --after) {
      const auto* found = static_cast<const char*>(::memrchr(output.data(), '\n', end));
      if (found == nullptr || found < bottom_reached) return std::nullopt;
      end = static_cast<std::size_t>(found - output.data());
      if (after == 0) return end;
    }
  };
  // Most pieces hold too few line feeds to leave any undrawn, and plain
  // output mostly runs to the end of a piece: the line feeds are counted
  // back from its end before the plain output is read, which reads no byte
  // of them twice.
  auto line_feed = line_feed_before(output.size(), pushing_off);
  if (!line_feed) return 0;
  if (const std::size_t end = plain_output_length(output); end < output.size()) {
    line_feed = line_feed_before(end, pushing_off);
  }
  // The last of them that ends a line with CR LF.
  while (line_feed && (*line_feed == 0 || output[*line_feed - 1] != '\r')) line_feed = line_feed_before(*line_feed, 0);
  if (!line_feed) return 0;
  const LastPrinted last = last_printed_before(output, *line_feed - 1, columns_);
  if (!last.known) return 0;
  if (last.character) last_printed_ = *last.character;
  joining_ = false;
  buffer.row = rows_ - 1;
  buffer.column = 0;
  clear_line(buffer.line(buffer.row));
  return *line_feed + 1;
}

void TerminalScreen::feed(std::string_view output) {
  if (output.empty()) return;
  ++version_;
  // Output cut inside a character or a sequence is looked at for lines to
  // leave undrawn once its first line has ended.
  if (state_ != State::ground || pending_bytes_ != 0) {
    const std::size_t line_end = output.find('\n');
    if (line_end == std::string_view::npos) return draw(output);
    draw(output.substr(0, line_end + 1));
    output.remove_prefix(line_end + 1);
  }
  output.remove_prefix(skip_scrolled_off(output));
  draw(output);
}

void TerminalScreen::draw(std::string_view output) {
  const auto* data = reinterpret_cast<const unsigned char*>(output.data());
  const std::size_t size = output.size();
  std::size_t i = 0;
  while (i < size) {
    // Plain text, most of what terminals show, goes straight to the cells.
    if (state_ == State::ground && pending_bytes_ == 0) {
      if (const std::size_t taken = print_ascii(data + i, size - i); taken > 0) {
        i += taken;
        continue;
      }
    }
    byte(data[i++]);
  }
}

void TerminalScreen::byte(unsigned char b) {
  switch (state_) {
    case State::ground:
      if (pending_bytes_ > 0) {
        if ((b & 0xC0U) == 0x80U) {
          pending_char_ = (pending_char_ << 6U) | (b & 0x3FU);
          if (--pending_bytes_ == 0) character(pending_char_);
          return;
        }
        pending_bytes_ = 0;
        character(screen_replacement_char);
      }
      if (b < 0x20) {
        control(b);
      } else if (b < 0x7F) {
        print(line_drawing_ ? line_drawing_char(b) : b, 1);
      } else if (const std::size_t length = utf8_sequence_length(b); length > 0) {
        pending_char_ = b & (0x7FU >> length);
        pending_bytes_ = static_cast<unsigned>(length - 1);
      } else if (b != 0x7F) {
        character(screen_replacement_char);
      }
      return;
    case State::escape:
      escape_final(b);
      return;
    case State::escape_argument:
      if (b < 0x20) {
        control(b);
      } else if (b >= 0x30) {
        state_ = State::ground;
        if (intermediate_ == '#' && b == '8') align_pattern();
        if (intermediate_ == '(') line_drawing_ = b == '0';
      } else {
        intermediate_ = 0;  // a second intermediate: none of those above
      }
      return;
    case State::csi:
      csi_byte(b);
      return;
    case State::string:
      if (b == bell_byte || b == cancel_byte || b == substitute_byte) {
        state_ = State::ground;
      } else if (b == escape_byte) {
        state_ = State::string_escape;
      }
      return;
    case State::string_escape:
      // ESC "\" ends the string; an escape of any other kind ends it and begins.
      if (b == '\\') {
        state_ = State::ground;
      } else {
        state_ = State::escape;
        escape_final(b);
      }
      return;
  }
}

void TerminalScreen::control(unsigned char b) {
  auto& buffer = active();
  joining_ = false;
  switch (b) {
    case escape_byte:
      state_ = State::escape;
      return;
    case cancel_byte:
    case substitute_byte:
      state_ = State::ground;
      return;
    case 0x08:
      buffer.column = saturating_sub(buffer.column, 1);
      return;
    case 0x09:
      tab_forward();
      return;
    case 0x0A:
    case 0x0B:
    case 0x0C:
      line_feed();
      return;
    case 0x0D:
      buffer.column = 0;
      return;
    default:
      return;
  }
}

void TerminalScreen::character(char32_t c) {
  if (c >= 0x80 && c <= 0x9F) return;  // C1 controls show nothing
  // A picture after a joiner joins the same cell: the pictures of an emoji
  // sequence make one.
  if (joining_ && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC)) {
    joining_ = false;
    if (join(c)) {
      last_printed_ = c;  // as the plain output of a line passed over undrawn would leave it
      return;
    }
  }
  const std::size_t width = char_width(c);
  if (width == 0) {
    joining_ = join(c) && c == zero_width_joiner;
    return;
  }
  print(c, width);
}

bool TerminalScreen::join(char32_t c) {
  auto& buffer = active();
  if (buffer.column == 0) return false;  // nothing before it on the line
  auto& line = buffer.line(buffer.row);
  std::size_t at = std::min(buffer.column, columns_) - 1;
  if (line.cells[at].ch() == wide_right_half && at > 0) --at;
  auto& cell = line.cells[at];
  if (!cell.has_joined()) {
    std::erase_if(line.joined, [&](const Joined& stale) { return stale.column == at; });
    line.joined.push_back({at, {}});
    cell.value |= Cell::joined_mark;
  }
  auto& chars = std::ranges::find(line.joined, at, &Joined::column)->chars;
  if (chars.size() < max_joined_chars) chars.push_back(c);
  cell.value |= Cell::fresh_mark;
  return true;
}

void TerminalScreen::insert_blanks(Line& line, std::size_t at, std::size_t count) {
  drop_stale_joined(line);
  line.cells.insert(line.cells.begin() + static_cast<std::ptrdiff_t>(at), count, blank());
  line.cells.resize(columns_);
  // A wide character pushed half off the end leaves a blank.
  if (auto& last = line.cells.back(); last.ch() != wide_right_half && char_width(last.ch()) == 2) last = blank();
  for (auto& joined : line.joined)
    if (joined.column >= at) joined.column += count;
  drop_stale_joined(line);
}

void TerminalScreen::print(char32_t c, std::size_t width) {
  auto& buffer = active();
  joining_ = false;
  if (buffer.column + width > columns_) {
    if (width > columns_) return;
    if (autowrap_) {
      buffer.line(buffer.row).wrapped = true;
      buffer.column = 0;
      line_feed();
    } else {
      buffer.column = columns_ - width;  // overwrites the last column
    }
  }
  if (insert_mode_) insert_blanks(buffer.line(buffer.row), buffer.column, width);
  auto& cells = buffer.line(buffer.row).cells;
  const std::size_t at = buffer.column;
  // Half of a wide character left behind shows as a blank.
  if (cells[at].ch() == wide_right_half && at > 0) cells[at - 1] = blank();
  cells[at] = {c | Cell::fresh_mark};
  if (width == 2) cells[at + 1] = {wide_right_half | Cell::fresh_mark};
  if (const std::size_t after = at + width; after < columns_ && cells[after].ch() == wide_right_half) {
    cells[after] = blank();
  }
  buffer.column = at + width;
  last_printed_ = c;
}

std::size_t TerminalScreen::print_ascii(const unsigned char* text, std::size_t size) {
  // These modes print a character at a time.
  if (insert_mode_ || !autowrap_ || line_drawing_) return 0;
  const std::size_t length = printable_ascii_prefix(text, size);
  if (length > 0) joining_ = false;
  auto& buffer = active();
  std::size_t taken = 0;
  while (taken < length) {
    if (buffer.column >= columns_) {
      buffer.line(buffer.row).wrapped = true;
      buffer.column = 0;
      line_feed();
    }
    auto& cells = buffer.line(buffer.row).cells;
    const std::size_t at = buffer.column;
    const std::size_t run = std::min(columns_ - at, length - taken);
    // Half of a wide character left behind at either end shows as a blank.
    if (cells[at].ch() == wide_right_half && at > 0) cells[at - 1] = blank();
    draw_ascii(cells.data() + at, text + taken, run);
    if (at + run < columns_ && cells[at + run].ch() == wide_right_half) cells[at + run] = blank();
    buffer.column = at + run;
    taken += run;
  }
  if (taken > 0) last_printed_ = text[taken - 1];
  return taken;
}

void TerminalScreen::tab_forward() {
  auto& buffer = active();
  std::size_t column = buffer.column + 1;
  while (column < columns_ - 1 && !tab_stops_[column]) ++column;
  buffer.column = std::min(column, columns_ - 1);
}

void TerminalScreen::tab_back(std::uint64_t count) {
  auto& buffer = active();
  std::size_t column = std::min(buffer.column, columns_ - 1);
  for (; count > 0 && column > 0; --count) {
    --column;
    while (column > 0 && !tab_stops_[column]) --column;
  }
  buffer.column = column;
}

void TerminalScreen::reset_tab_stops() {
  tab_stops_.assign(columns_, false);
  for (std::size_t column = tab_width; column < columns_; column += tab_width) tab_stops_[column] = true;
}

// 0: the stop at the cursor; 3: every stop; others nothing.
void TerminalScreen::clear_tab_stops(std::uint64_t mode) {
  if (mode == 0) {
    tab_stops_[std::min(active().column, columns_ - 1)] = false;
  } else if (mode == 3) {
    tab_stops_.assign(columns_, false);
  }
}

void TerminalScreen::set_mode(std::uint64_t mode, bool is_private, bool on) {
  if (!is_private) {
    if (mode == 4) insert_mode_ = on;
    return;
  }
  switch (mode) {
    case 6:
      origin_mode_ = on;
      home();
      break;
    case 7:
      autowrap_ = on;
      break;
    case 47:
    case 1047:
      switch_screen(on);
      break;
    case 1048:
      on ? save_cursor() : restore_cursor();
      break;
    case 1049:
      if (on) {
        if (!on_alternate_) save_cursor();
        switch_screen(true);
      } else if (on_alternate_) {
        switch_screen(false);
        restore_cursor();
      }
      break;
    default:
      break;
  }
}

// One cursor for both screens: it stays where it stood.
void TerminalScreen::switch_screen(bool alternate) {
  const Buffer& from = active();
  const std::size_t column = from.column, row = from.row;
  if (alternate) {
    alternate_ = fresh_buffer();
  } else if (!on_alternate_) {
    return;
  }
  on_alternate_ = alternate;
  active().column = column;
  active().row = row;
}

// The screen filled with "E" (DECALN), to line a display up by.
void TerminalScreen::align_pattern() {
  auto& buffer = active();
  for (auto& line : buffer.lines) {
    clear_line(line);
    for (auto& cell : line.cells) cell = {U'E' | Cell::fresh_mark};
  }
  buffer.top = 0;
  buffer.bottom = rows_ - 1;
  buffer.column = 0;
  buffer.row = 0;
}

// DECSTR: the modes back as they start, the text left as it stands.
void TerminalScreen::soft_reset() {
  insert_mode_ = false;
  autowrap_ = true;
  origin_mode_ = false;
  line_drawing_ = false;
  auto& buffer = active();
  buffer.top = 0;
  buffer.bottom = rows_ - 1;
  buffer.saved_column = 0;
  buffer.saved_row = 0;
}

void TerminalScreen::home() {
  auto& buffer = active();
  buffer.row = origin_mode_ ? buffer.top : 0;
  buffer.column = 0;
}

// ESC 7 and CSI s save the cursor alike; ESC 8 and CSI u bring it back.
void TerminalScreen::save_cursor() {
  auto& buffer = active();
  buffer.saved_column = buffer.column;
  buffer.saved_row = buffer.row;
}

void TerminalScreen::restore_cursor() {
  auto& buffer = active();
  buffer.column = buffer.saved_column;
  buffer.row = buffer.saved_row;
}

void TerminalScreen::line_feed() {
  auto& buffer = active();
  if (buffer.row == buffer.bottom) {
    scroll_up(1);
  } else if (buffer.row + 1 < rows_) {
    ++buffer.row;
  }
}

void TerminalScreen::scroll_up(std::uint64_t count) {
  auto& buffer = active();
  // Past the region and the scrollback nothing more changes.
  const auto times = std::min<std::uint64_t>(count, buffer.bottom - buffer.top + 1 + scrollback_limit);
  const bool record = keeps_scrollback_ && !on_alternate_ && buffer.top == 0;
  const bool whole_screen = buffer.top == 0 && buffer.bottom == rows_ - 1;
  for (std::uint64_t n = 0; n < times; ++n) {
    auto& first = buffer.line(buffer.top);
    if (record) {
      // The line that leaves the scrollback lends its storage to the new one.
      Line reused;
      if (scrollback_.size() >= scrollback_limit) {
        reused = std::move(scrollback_.front());
        scrollback_.pop_front();
      }
      scrollback_.push_back(std::move(first));
      first = std::move(reused);
    }
    clear_line(first);
    if (whole_screen) {
      buffer.origin = (buffer.origin + 1) % rows_;
    } else {
      buffer.rotate_up(buffer.top, buffer.bottom);
    }
  }
}

void TerminalScreen::scroll_down(std::uint64_t count) {
  auto& buffer = active();
  const auto times = std::min<std::uint64_t>(count, buffer.bottom - buffer.top + 1);
  for (std::uint64_t n = 0; n < times; ++n) {
    clear_line(buffer.line(buffer.bottom));
    buffer.rotate_down(buffer.top, buffer.bottom);
  }
}

void TerminalScreen::escape_final(unsigned char b) {
  auto& buffer = active();
  if (b < 0x20) {
    control(b);  // ESC stays an escape; others act and the escape goes on
    return;
  }
  state_ = State::ground;
  joining_ = false;
  if (b >= 0x80) {
    byte(b);  // not an escape after all: the character shows
    return;
  }
  switch (b) {
    case '[':
      state_ = State::csi;
      parameters_.fill(0);
      parameter_count_ = 0;
      parameter_overflow_ = false;
      csi_prefix_ = 0;
      intermediate_ = 0;
      csi_ignored_ = false;
      return;
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_':
      state_ = State::string;
      return;
    case '7':
      save_cursor();
      return;
    case '8':
      restore_cursor();
      return;
    case 'D':
      line_feed();
      return;
    case 'E':
      buffer.column = 0;
      line_feed();
      return;
    case 'M':
      if (buffer.row == buffer.top) {
        scroll_down(1);
      } else if (buffer.row > 0) {
        --buffer.row;
      }
      return;
    case 'c':
      reset();
      return;
    case 'H':
      tab_stops_[std::min(buffer.column, columns_ - 1)] = true;
      return;
    default:
      // Character set designations and the like take one more byte.
      if (b < 0x30) {
        state_ = State::escape_argument;
        intermediate_ = b;
      }
      return;
  }
}

void TerminalScreen::csi_byte(unsigned char b) {
  if (b >= '0' && b <= '9') {
    if (parameter_count_ == 0) parameter_count_ = 1;
    auto& value = parameters_[parameter_count_ - 1];
    const std::uint64_t digit = b - '0';
    if (parameter_overflow_ || value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      parameter_overflow_ = true;
      value = 0;
    } else {
      value = value * 10 + digit;
    }
  } else if (b == ';' || b == ':') {
    if (parameter_count_ == 0) parameter_count_ = 1;
    if (parameter_count_ < max_parameters) ++parameter_count_;
    parameter_overflow_ = false;
  } else if (b >= '<' && b <= '?') {
    if (parameter_count_ == 0 && csi_prefix_ == 0) {
      csi_prefix_ = b;
    } else {
      csi_ignored_ = true;
    }
  } else if (b >= 0x40 && b <= 0x7E) {
    state_ = State::ground;
    if (!csi_ignored_) apply_csi(b);
  } else if (b < 0x20) {
    control(b);  // acts within the sequence; ESC, CAN and SUB end it
  } else if (b == '!' && intermediate_ == 0) {
    intermediate_ = b;  // a soft reset's
  } else {
    csi_ignored_ = true;  // other intermediates, DEL and anything beyond ASCII
  }
}

void TerminalScreen::apply_csi(unsigned char final_byte) {
  const auto at = [&](std::size_t index) { return index < parameter_count_ ? parameters_[index] : 0; };
  // The first parameter, 1 when there is none or it is 0.
  const std::uint64_t n = at(0) == 0 ? 1 : at(0);
  auto& buffer = active();
  const auto clamp_row = [&](std::size_t row) { return std::min(row, rows_ - 1); };
  const auto clamp_column = [&](std::size_t column) { return std::min(column, columns_ - 1); };
  // A row the program names: counted from the scroll region's top, and kept
  // inside it, in origin mode.
  const auto named_row = [&](std::size_t row) {
    return origin_mode_ ? std::min(saturating_add(buffer.top, row), buffer.bottom) : clamp_row(row);
  };
  joining_ = false;
  if (intermediate_ != 0) {
    if (intermediate_ == '!' && final_byte == 'p' && csi_prefix_ == 0) soft_reset();
    return;
  }
  if (final_byte == 'h' || final_byte == 'l') {
    if (csi_prefix_ != 0 && csi_prefix_ != '?') return;
    for (std::size_t i = 0; i < parameter_count_; ++i) set_mode(parameters_[i], csi_prefix_ == '?', final_byte == 'h');
    return;
  }
  if (csi_prefix_ == '?') {
    if (final_byte == 'J') {
      erase_in_display(at(0));
    } else if (final_byte == 'K') {
      erase_in_line(at(0));
    }
    return;
  }
  if (csi_prefix_ != 0) return;
  auto& line = buffer.line(buffer.row);
  // Up and down stop at the scroll region's edge when they start inside it.
  const std::size_t upper = buffer.row >= buffer.top ? buffer.top : 0;
  const std::size_t lower = buffer.row <= buffer.bottom ? buffer.bottom : rows_ - 1;
  switch (final_byte) {
    case 'A':
      buffer.row = std::max(saturating_sub(buffer.row, n), upper);
      break;
    case 'B':
      buffer.row = std::min(saturating_add(buffer.row, n), lower);
      break;
    case 'C':
      buffer.column = clamp_column(saturating_add(buffer.column, n));
      break;
    case 'D':
      buffer.column = clamp_column(saturating_sub(buffer.column, n));
      break;
    case 'E':
      buffer.row = std::min(saturating_add(buffer.row, n), lower);
      buffer.column = 0;
      break;
    case 'F':
      buffer.row = std::max(saturating_sub(buffer.row, n), upper);
      buffer.column = 0;
      break;
    case 'G':
    case '`':
      buffer.column = clamp_column(saturating_sub(saturating_add(0, n), 1));
      break;
    case 'H':
    case 'f':
      buffer.row = named_row(saturating_sub(saturating_add(0, at(0)), 1));
      buffer.column = clamp_column(saturating_sub(saturating_add(0, at(1)), 1));
      break;
    case 'd':
      buffer.row = named_row(saturating_sub(saturating_add(0, n), 1));
      break;
    case '@': {
      const auto from = std::min(buffer.column, columns_);
      insert_blanks(line, from, static_cast<std::size_t>(std::min<std::uint64_t>(n, columns_ - from)));
      break;
    }
    case 'P': {
      const auto from = std::min(buffer.column, columns_);
      const auto to = std::min(saturating_add(from, n), columns_);
      drop_stale_joined(line);
      line.cells.erase(line.cells.begin() + static_cast<std::ptrdiff_t>(from),
                       line.cells.begin() + static_cast<std::ptrdiff_t>(to));
      line.cells.resize(columns_, blank());
      std::erase_if(line.joined, [&](const Joined& joined) { return joined.column >= from && joined.column < to; });
      for (auto& joined : line.joined)
        if (joined.column >= to) joined.column -= to - from;
      break;
    }
    case 'g':
      clear_tab_stops(at(0));
      break;
    case 'Z':
      tab_back(n);
      break;
    case 'X': {
      const auto from = std::min(buffer.column, columns_);
      erase_cells(line, from, std::min(saturating_add(from, n), columns_));
      break;
    }
    case 'J':
      erase_in_display(at(0));
      break;
    case 'K':
      erase_in_line(at(0));
      break;
    case 'L':
    case 'M':
      if (buffer.top <= buffer.row && buffer.row <= buffer.bottom) {
        const auto times = std::min<std::uint64_t>(n, buffer.bottom - buffer.row + 1);
        for (std::uint64_t i = 0; i < times; ++i) {
          if (final_byte == 'L') {
            clear_line(buffer.line(buffer.bottom));
            buffer.rotate_down(buffer.row, buffer.bottom);
          } else {
            clear_line(buffer.line(buffer.row));
            buffer.rotate_up(buffer.row, buffer.bottom);
          }
        }
      }
      break;
    case 'S':
      scroll_up(n);
      break;
    case 'T':
      scroll_down(n);
      break;
    case 'b':
      repeat_last(n);
      break;
    case 'r': {
      buffer.top = clamp_row(saturating_sub(saturating_add(0, at(0)), 1));
      const std::uint64_t bottom_line = parameter_count_ >= 2 && at(1) != 0 ? at(1) : rows_;
      buffer.bottom = std::clamp(saturating_sub(saturating_add(0, bottom_line), 1), buffer.top, rows_ - 1);
      buffer.column = 0;
      buffer.row = buffer.top;
      break;
    }
    case 's':
      save_cursor();
      break;
    case 'u':
      restore_cursor();
      break;
    default:
      break;
  }
}

void TerminalScreen::erase_cells(Line& line, std::size_t from, std::size_t to) {
  std::fill(line.cells.begin() + static_cast<std::ptrdiff_t>(from),
            line.cells.begin() + static_cast<std::ptrdiff_t>(to), blank());
  // A line that now ends in a blank does not run on.
  if (to == columns_) line.wrapped = false;
}

void TerminalScreen::erase_in_display(std::uint64_t mode) {
  auto& buffer = active();
  if (mode == 2 || mode == 3) {
    for (auto& line : buffer.lines) clear_line(line);
    if (mode == 3 && !on_alternate_) scrollback_.clear();
  } else if (mode == 1) {
    for (std::size_t r = 0; r < buffer.row; ++r) clear_line(buffer.line(r));
    erase_in_line(1);
  } else {
    erase_in_line(0);
    for (std::size_t r = buffer.row + 1; r < rows_; ++r) clear_line(buffer.line(r));
  }
}

void TerminalScreen::erase_in_line(std::uint64_t mode) {
  auto& buffer = active();
  auto& line = buffer.line(buffer.row);
  if (mode == 1) {
    erase_cells(line, 0, std::min(buffer.column, columns_ - 1) + 1);
  } else if (mode == 2) {
    erase_cells(line, 0, columns_);
  } else if (buffer.column < columns_) {
    erase_cells(line, buffer.column, columns_);
  }
}

// Once the screen and the scrollback are filled with the character, more
// repetitions only move the cursor around a line: the count is cut to that
// point plus the remainder of a line.
void TerminalScreen::repeat_last(std::uint64_t count) {
  const std::uint64_t saturated = static_cast<std::uint64_t>(rows_ + scrollback_limit + 2) * columns_;
  if (count > saturated) count = saturated + (count - saturated) % columns_;
  const char32_t c = last_printed_;
  const std::size_t width = char_width(c);
  if (width == 0) return;
  for (std::uint64_t i = 0; i < count; ++i) print(c, width);
}

void TerminalScreen::reset() {
  main_ = fresh_buffer();
  alternate_ = fresh_buffer();
  on_alternate_ = false;
  scrollback_.clear();
  reset_tab_stops();
  insert_mode_ = false;
  autowrap_ = true;
  origin_mode_ = false;
  line_drawing_ = false;
  joining_ = false;
}

void TerminalScreen::resize(std::size_t columns, std::size_t rows) {
  columns = std::max<std::size_t>(columns, 1);
  rows = std::max<std::size_t>(rows, 1);
  if (columns == columns_ && rows == rows_) return;
  ++version_;
  resize_buffer(main_, columns, rows, keeps_scrollback_);
  resize_buffer(alternate_, columns, rows, false);
  // Stops set stay; the new columns have the first ones.
  for (std::size_t column = tab_stops_.size(); column < columns; ++column) {
    tab_stops_.push_back(column % tab_width == 0 && column > 0);
  }
  tab_stops_.resize(columns);
  columns_ = columns;
  rows_ = rows;
}

void TerminalScreen::resize_buffer(Buffer& buffer, std::size_t columns, std::size_t rows, bool keeps_scrollback) {
  std::rotate(buffer.lines.begin(), buffer.lines.begin() + static_cast<std::ptrdiff_t>(buffer.origin),
              buffer.lines.end());
  buffer.origin = 0;
  if (rows < buffer.lines.size()) {
    // The cursor's row stays on the screen: rows above it go first.
    const std::size_t from_top = buffer.row >= rows ? buffer.row - rows + 1 : 0;
    for (std::size_t i = 0; i < from_top; ++i) {
      if (!keeps_scrollback) break;
      if (scrollback_.size() >= scrollback_limit) scrollback_.pop_front();
      scrollback_.push_back(std::move(buffer.lines[i]));
    }
    buffer.lines.erase(buffer.lines.begin(), buffer.lines.begin() + static_cast<std::ptrdiff_t>(from_top));
    buffer.lines.resize(rows);
    buffer.row -= from_top;
    buffer.saved_row = saturating_sub(buffer.saved_row, from_top);
  }
  const Cell blank_cell = blank();
  while (buffer.lines.size() < rows) buffer.lines.push_back(Line{std::vector<Cell>(columns, blank_cell), {}, false});
  for (auto& line : buffer.lines) {
    if (columns < line.cells.size() && line.cells[columns].ch() == wide_right_half) {
      line.cells[columns - 1] = blank_cell;
    }
    line.cells.resize(columns, blank_cell);
    drop_stale_joined(line);
  }
  buffer.row = std::min(buffer.row, rows - 1);
  buffer.column = std::min(buffer.column, columns - 1);
  buffer.saved_row = std::min(buffer.saved_row, rows - 1);
  buffer.saved_column = std::min(buffer.saved_column, columns - 1);
  buffer.top = 0;
  buffer.bottom = rows - 1;
}

std::vector<std::string> TerminalScreen::visible_lines() const {
  std::vector<std::string> lines;
  lines.reserve(rows_);
  const auto& buffer = active();
  for (std::size_t row = 0; row < rows_; ++row) lines.push_back(line_text(buffer.line(row)));
  return lines;
}

std::vector<std::string> TerminalScreen::lines_with_scrollback() const {
  std::vector<std::string> lines;
  if (!on_alternate_) {
    lines.reserve(scrollback_.size() + rows_);
    for (const auto& line : scrollback_) lines.push_back(line_text(line));
  }
  for (auto& line : visible_lines()) lines.push_back(std::move(line));
  return lines;
}

ScreenText TerminalScreen::text_for_prompts() const {
  ScreenText reading;
  reading.text.reserve(rows_ * columns_);
  reading.fresh.reserve(rows_ * columns_);
  bool blank_pending = false;
  // A character shows: after blanks, one blank before it.
  const auto shown = [&] {
    if (blank_pending && !reading.text.empty()) {
      reading.text.push_back(' ');
      reading.fresh.push_back(0);
    }
    blank_pending = false;
  };
  const auto& buffer = active();
  for (std::size_t row = 0; row < rows_; ++row) {
    const auto& line = buffer.line(row);
    for (const auto& cell : line.cells) {
      const char32_t c = cell.ch();
      const bool fresh = cell.fresh();
      // Printable ASCII, most of any screen.
      if (c > U' ' && c < 0x7F) {
        shown();
        const auto ascii = static_cast<char>(c);
        reading.text.push_back(support::ascii_lower(ascii));
        reading.fresh.push_back(fresh ? 1 : 0);
        continue;
      }
      if (c == wide_right_half) continue;
      if (is_blank_char(c)) {
        blank_pending = true;
        continue;
      }
      shown();
      const std::string encoded = support::encode_utf8(std::u32string_view(&c, 1));
      reading.text += encoded;
      reading.fresh.insert(reading.fresh.end(), encoded.size(), fresh ? 1 : 0);
    }
    if (!line.wrapped) blank_pending = true;
  }
  return reading;
}

}  // namespace brindlemoor::terminals
