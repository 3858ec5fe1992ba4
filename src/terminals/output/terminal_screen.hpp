#pragma once
// The screen a terminal shows, kept up to date from its output as it
// arrives, as xterm draws it: a main screen with its scrollback and an
// alternate one, a scroll region and origin mode, cursor movement, erasing,
// tab stops, insert mode, autowrap, wide characters, marks and joiners that
// join the character before them, and resizing. Colours and other attributes
// are dropped. Output may be fed in pieces cut anywhere,
// inside a character or a control sequence included. Nothing in the output
// can stop it: every position stays inside the screen.
//
// A program that prints fast mostly prints lines that scroll off before
// anyone sees them: a piece of plain lines (text, colours, line ends) that
// more lines push off the screen, and out of the scrollback when it is
// kept, is not drawn at all; the screen ends as if it had been.
//
// Each cell remembers whether it was drawn since the last submitted input,
// so that a question on the screen is told apart from one already answered
// that still stands there.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::terminals {

inline constexpr std::size_t default_screen_columns = 120;
inline constexpr std::size_t default_screen_rows = 40;

// The visible screen as a reader takes it in: each row's characters with
// every run of blanks (cursor moves over cells never written included) as one
// blank, rows joined by a blank unless the first ran on into the next, A-Z
// lowered. `fresh[i]` tells whether byte i was drawn since the last
// submitted input.
struct ScreenText {
  std::string text;
  // A byte each (1 or 0) rather than bits: the text is built on every look.
  std::vector<std::uint8_t> fresh;

  // Whether the text holds `phrase` where at least one of its bytes is fresh.
  bool holds_fresh(std::string_view phrase) const;
};

struct ScreenCursor {
  std::size_t row = 0;
  std::size_t column = 0;
};

class TerminalScreen {
 public:
  static constexpr std::size_t scrollback_limit = 320;

  // At least 1 × 1.
  // Without `keeps_scrollback` the lines that leave the top are dropped.
  explicit TerminalScreen(std::size_t columns = default_screen_columns, std::size_t rows = default_screen_rows,
                          bool keeps_scrollback = true);

  void feed(std::string_view output);
  // The contents stay where they are, cut at the right and the bottom; when
  // the cursor's row would fall off the bottom the top rows go to the
  // scrollback instead.
  void resize(std::size_t columns, std::size_t rows);
  // What stands on the screen from now on counts as drawn before the input.
  void mark_input_submitted();

  std::size_t columns() const { return columns_; }
  std::size_t rows() const { return rows_; }
  ScreenCursor cursor() const;
  // Changes with whatever can change `text_for_prompts`.
  std::uint64_t version() const { return version_; }

  // The rows of the active screen, trailing white space removed.
  std::vector<std::string> visible_lines() const;
  // The main screen's scrollback (the last 320 lines that left its top, when
  // kept) before the visible rows; only the visible rows on the alternate
  // screen.
  std::vector<std::string> lines_with_scrollback() const;
  ScreenText text_for_prompts() const;

  // A character with `fresh_mark` set while it was drawn since the last
  // submitted input; 0 a blank never drawn on (so that clearing is zeroing).
  struct Cell {
    static constexpr char32_t fresh_mark = 0x8000'0000;
    // Characters of no width follow it: its line's `joined` holds them.
    static constexpr char32_t joined_mark = 0x4000'0000;
    static constexpr char32_t wide_right_half = 0x11'0000;  // beyond every character
    char32_t value = 0;

    char32_t ch() const {
      const char32_t c = value & ~(fresh_mark | joined_mark);
      return c == 0 ? U' ' : c;
    }
    bool fresh() const { return (value & fresh_mark) != 0; }
    bool has_joined() const { return (value & joined_mark) != 0; }
  };
  // The marks and joiners that follow the character in `column`. Kept
  // beside the cells, which stay one word each: few cells have any. An entry
  // whose cell has lost its `joined_mark` (written over) is stale and is
  // replaced when the column takes marks again.
  struct Joined {
    std::size_t column = 0;
    std::u32string chars;
  };
  struct Line {
    std::vector<Cell> cells;
    std::vector<Joined> joined;
    bool wrapped = false;  // ran on into the next row
  };

 private:
  // The rows of one screen as a ring: scrolling the whole screen only moves
  // where its top row is kept.
  struct Buffer {
    std::vector<Line> lines;
    std::size_t origin = 0;  // where row 0 is kept in `lines`
    std::size_t column = 0, row = 0;
    std::size_t saved_column = 0, saved_row = 0;
    std::size_t top = 0, bottom = 0;

    // `index` below the number of rows.
    Line& line(std::size_t index) { return lines[kept_at(index)]; }
    const Line& line(std::size_t index) const { return lines[kept_at(index)]; }
    std::size_t kept_at(std::size_t index) const {
      const std::size_t at = origin + index;
      return at >= lines.size() ? at - lines.size() : at;
    }
    // Rows `first` to `last` move one up (the first goes last) or down.
    void rotate_up(std::size_t first, std::size_t last);
    void rotate_down(std::size_t first, std::size_t last);
  };
  enum class State : std::uint8_t { ground, escape, escape_argument, csi, string, string_escape };

  Buffer fresh_buffer() const;
  Buffer& active() { return on_alternate_ ? alternate_ : main_; }
  const Buffer& active() const { return on_alternate_ ? alternate_ : main_; }
  static Cell blank() { return {}; }
  void clear_line(Line& line) const;
  static void forget_fresh(Buffer& buffer);

  // Leaves undrawn the start of `output` that would scroll off before
  // anyone could see it, standing the screen as that output would have
  // left it; how many bytes that was.
  std::size_t skip_scrolled_off(std::string_view output);
  void draw(std::string_view output);
  void byte(unsigned char b);
  void control(unsigned char b);
  void character(char32_t c);
  void print(char32_t c, std::size_t width);
  // Prints the printable ASCII that `text` begins with; how many bytes that was.
  std::size_t print_ascii(const unsigned char* text, std::size_t size);
  void line_feed();
  // A character of no width: joined to the one left of the cursor; false
  // where there is none.
  bool join(char32_t c);
  void insert_blanks(Line& line, std::size_t at, std::size_t count);
  void reset_tab_stops();
  void tab_forward();
  void tab_back(std::uint64_t count);
  void clear_tab_stops(std::uint64_t mode);
  void set_mode(std::uint64_t mode, bool is_private, bool on);
  void switch_screen(bool alternate);
  void align_pattern();
  void soft_reset();
  void home();
  void save_cursor();
  void restore_cursor();
  void scroll_up(std::uint64_t count);
  void scroll_down(std::uint64_t count);
  void escape_final(unsigned char b);
  void csi_byte(unsigned char b);
  void apply_csi(unsigned char final_byte);
  void erase_in_display(std::uint64_t mode);
  void erase_in_line(std::uint64_t mode);
  void erase_cells(Line& line, std::size_t from, std::size_t to);
  void repeat_last(std::uint64_t count);
  void reset();
  void resize_buffer(Buffer& buffer, std::size_t columns, std::size_t rows, bool keeps_scrollback);

  std::size_t columns_, rows_;
  Buffer main_, alternate_;
  bool on_alternate_ = false;
  bool keeps_scrollback_ = true;
  std::deque<Line> scrollback_;
  // One a column: whether a tab stops there (every 8th until set otherwise).
  std::vector<bool> tab_stops_;
  // Modes of the terminal, not of a screen: insert (IRM), autowrap (DECAWM),
  // origin (DECOM), and G0 set to the line-drawing characters.
  bool insert_mode_ = false;
  bool autowrap_ = true;
  bool origin_mode_ = false;
  bool line_drawing_ = false;
  // A zero-width joiner was joined: the next character joins it too.
  bool joining_ = false;
  std::uint64_t version_ = 0;
  char32_t last_printed_ = U' ';

  State state_ = State::ground;
  // A UTF-8 character still arriving: its code so far and the bytes it lacks.
  char32_t pending_char_ = 0;
  unsigned pending_bytes_ = 0;
  // The control sequence being read: parameters (one beyond 64 bits reads
  // as 0), its leading "?" / ">" / "<" / "=", and whether it holds bytes
  // that make it one this screen does not take (intermediates and the like).
  static constexpr std::size_t max_parameters = 16;
  std::array<std::uint64_t, max_parameters> parameters_{};
  std::size_t parameter_count_ = 0;
  bool parameter_overflow_ = false;
  unsigned char csi_prefix_ = 0;
  // The one intermediate taken ("!" of a soft reset), or of an escape ("(", "#").
  unsigned char intermediate_ = 0;
  bool csi_ignored_ = false;
};

}  // namespace brindlemoor::terminals
