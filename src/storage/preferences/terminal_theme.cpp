#include "storage/preferences/terminal_theme.hpp"

namespace brindlemoor::storage {

const support::RecordReader<TerminalColorTheme>& record_reader(support::Tag<TerminalColorTheme>) {
  using R = TerminalColorTheme;
  using support::field;
  static const support::RecordReader<R> reader(
      "TerminalColorTheme", support::UnknownKeys::ignore,
      {field("background", &R::background), field("foreground", &R::foreground), field("cursor", &R::cursor),
       field("selectionBackground", &R::selection_background), field("black", &R::black), field("red", &R::red),
       field("green", &R::green), field("yellow", &R::yellow), field("blue", &R::blue),
       field("magenta", &R::magenta), field("cyan", &R::cyan), field("white", &R::white),
       field("brightBlack", &R::bright_black), field("brightRed", &R::bright_red),
       field("brightGreen", &R::bright_green), field("brightYellow", &R::bright_yellow),
       field("brightBlue", &R::bright_blue), field("brightMagenta", &R::bright_magenta),
       field("brightCyan", &R::bright_cyan), field("brightWhite", &R::bright_white)});
  return reader;
}

}  // namespace brindlemoor::storage
