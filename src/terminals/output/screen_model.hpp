#pragma once
// A terminal's screen, fed each piece of output as the session keeps it, so
// that a status read off it is that of the output answered with it. The
// output is drawn, under a lock of its own, when the screen is looked at or
// once `undrawn_limit` bytes of it wait: a fast program's output is then
// drawn in large pieces, most of whose lines scroll off undrawn, and taking
// a piece costs the session's holder no more than a copy.
//
// The user's submitted input is a place in the output (the offset where the
// output ended when it was sent), so a submit that arrives while earlier
// output is still being drawn marks the screen exactly there: what came
// before it never counts as drawn since the input.
//
// The phone's view of the terminal is this screen too, with the 320 lines
// it keeps of what scrolled off; where the phone's size is not the
// terminal's, a second screen of the phone's size takes the same pieces.
//
// Lock order: the registry's mutex and the session's lock may be held when a
// model's lock is taken, never the other way round.

#include "terminals/output/terminal_screen.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::terminals {

struct ScreenSize {
  std::size_t columns = 0;
  std::size_t rows = 0;

  bool operator==(const ScreenSize&) const = default;
};

// The size a phone shows a terminal at: the terminal's own held to 24..240
// columns and 8..100 rows, 120 × 40 where it is not known (0).
ScreenSize phone_screen_size(std::size_t columns, std::size_t rows);

class ScreenModel {
 public:
  // With `earlier_output` drawn (a restart's kept output).
  explicit ScreenModel(std::size_t columns = default_screen_columns, std::size_t rows = default_screen_rows,
                       std::string_view earlier_output = {},
                       std::chrono::milliseconds rejudge_interval = default_rejudge_interval);

  // Before the reader starts: the absolute offset where what was drawn so
  // far ends.
  void begin_at(std::uint64_t offset);

  // Above the largest answer to a window, so that each answer draws once.
  static constexpr std::size_t undrawn_limit = 256 * 1024;

  ScreenModel(const ScreenModel&) = delete;
  ScreenModel& operator=(const ScreenModel&) = delete;

  // The next piece of the decoded output.
  void take(std::string_view text);

  void resize(std::size_t columns, std::size_t rows);
  // The input was submitted when the output ended at the absolute `offset`.
  void note_submitted(std::uint64_t offset);

  // What `judge` makes of the screen's text; judged again only once the
  // screen has changed since the last look (a busy program draws many reads
  // between two looks). One judge per model.
  bool judged(const std::function<bool(const ScreenText&)>& judge);
  // As `judged`, but a screen that keeps changing is judged again at most
  // once a `rejudge_interval`: a program printing fast changes it with every
  // read, and until then the last judgement stands and another is owed.
  bool judged_at_pace(const std::function<bool(const ScreenText&)>& judge);
  static constexpr std::chrono::milliseconds default_rejudge_interval{50};
  // When the judgement owed falls due; none when the last one given at the
  // pace is current. A look of `judged` meanwhile owes the paced reader
  // still: it was not told what that look saw.
  std::optional<std::chrono::steady_clock::time_point> judgement_owed_at() const;
  // Makes the judgement owed, if any: whether it differs from the one last
  // given at the pace.
  bool owed_judgement_differs(const std::function<bool(const ScreenText&)>& judge);
  ScreenText text_for_prompts();
  // A copy of the screen the phone reads, everything taken drawn on it.
  TerminalScreen phone_screen();

 private:
  // The phone's own screen while its size differs from `size`; one made
  // now starts as the terminal's screen at the phone's size.
  void fit_phone_screen_locked(ScreenSize size);
  void feed_locked(std::string_view text);
  void draw_locked();
  bool judge_locked(const std::function<bool(const ScreenText&)>& judge, std::chrono::steady_clock::time_point now);

  mutable std::mutex mutex_;
  TerminalScreen screen_;
  std::optional<TerminalScreen> phone_screen_;
  // Delivered and not drawn yet.
  std::string undrawn_;
  // The absolute offset of the end of what was drawn.
  std::uint64_t drawn_to_ = 0;
  // Submits at offsets not drawn yet, in order.
  std::deque<std::uint64_t> pending_submits_;
  std::optional<std::uint64_t> judged_version_;
  bool judgement_ = false;
  const std::chrono::milliseconds rejudge_interval_;
  std::chrono::steady_clock::time_point judged_at_;
  bool judgement_owed_ = false;
  // What `judged_at_pace` last gave.
  bool paced_judgement_ = false;
};

}  // namespace brindlemoor::terminals
