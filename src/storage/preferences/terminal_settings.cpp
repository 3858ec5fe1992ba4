#include "storage/preferences/terminal_settings.hpp"

#include "storage/preferences/preference_writing.hpp"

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

template <class Json>
Json write_preferences(const TerminalSettings& settings) {
  Json out = Json::object();
  out["cursorBlink"] = settings.cursor_blink;
  out["cursorStyle"] = word(settings.cursor_style);
  out["customTheme"] = write_preferences<Json>(settings.custom_theme);
  out["customProfiles"] = list_value<Json>(settings.custom_profiles);
  out["defaultProfileId"] = settings.default_profile_id;
  out["fontFamily"] = settings.font_family;
  out["fontSize"] = settings.font_size;
  out["lineHeight"] = number_value<Json>(settings.line_height);
  out["osc52ClipboardWrite"] = settings.osc52_clipboard_write;
  out["quickCommands"] = list_value<Json>(settings.quick_commands);
  out["scrollback"] = settings.scrollback;
  out["themeId"] = word(settings.theme_id);
  out["useWebgl"] = settings.use_webgl;
  return out;
}
template nlohmann::json write_preferences<nlohmann::json>(const TerminalSettings&);
template nlohmann::ordered_json write_preferences<nlohmann::ordered_json>(const TerminalSettings&);

}  // namespace brindlemoor::storage
