#include "companion_services/companion_terminal_screen.hpp"

#include <algorithm>
#include <vector>

namespace brindlemoor::companion_services {
namespace {

bool is_blank(const std::string& line) { return line.empty(); }

}  // namespace

std::string render_terminal_screen(const terminals::TerminalScreen& screen) {
  static_assert(terminal_scrollback_lines == terminals::TerminalScreen::scrollback_limit);
  // Lines come with their trailing white space removed: a blank one is empty.
  std::vector<std::string> lines = screen.lines_with_scrollback();
  if (lines.size() > terminal_scrollback_lines)
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(terminal_scrollback_lines));
  const auto first = std::ranges::find_if_not(lines, is_blank);
  const auto last = std::find_if_not(lines.rbegin(), lines.rend(), is_blank).base();
  std::string rendered;
  std::size_t blank_run = 0;
  bool any = false;
  for (auto line = first; line < last; ++line) {
    blank_run = is_blank(*line) ? blank_run + 1 : 0;
    if (blank_run > 2) continue;
    if (any) rendered.push_back('\n');
    rendered += *line;
    any = true;
  }
  return rendered;
}

std::string render_terminal_screen(std::string_view output, std::size_t width, std::size_t height) {
  terminals::TerminalScreen screen(width, height);
  screen.feed(output);
  return render_terminal_screen(screen);
}

}  // namespace brindlemoor::companion_services
