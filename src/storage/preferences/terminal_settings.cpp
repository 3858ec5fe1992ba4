#include "storage/preferences/terminal_settings.hpp"

namespace brindlemoor::storage {

using support::field;

const support::RecordReader<TerminalSettings>& record_reader(support::Tag<TerminalSettings>) {
  using R = TerminalSettings;
  static const support::RecordReader<R> reader(
      "TerminalSettings", support::UnknownKeys::ignore,
      {field("cursorBlink", &R::cursor_blink), field("cursorStyle", &R::cursor_style),
       field("customTheme", &R::custom_theme), field("customProfiles", &R::custom_profiles),
       field("defaultProfileId", &R::default_profile_id), field("fontFamily", &R::font_family),
       field("fontSize", &R::font_size), field("lineHeight", &R::line_height),
       field("osc52ClipboardWrite", &R::osc52_clipboard_write), field("quickCommands", &R::quick_commands),
       field("scrollback", &R::scrollback), field("themeId", &R::theme_id), field("useWebgl", &R::use_webgl)});
  return reader;
}

}  // namespace brindlemoor::storage
