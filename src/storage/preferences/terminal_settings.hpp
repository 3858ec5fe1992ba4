#pragma once
// The `terminal` section of the settings. Only `osc52_clipboard_write` is acted
// on by the back end (the terminal clipboard command); the rest is kept and
// handed back. No range is checked here: what an update must pass is the
// update command's business.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/preferences/terminal_profiles.hpp"
#include "storage/preferences/terminal_theme.hpp"
#include "storage/preferences/preference_writing.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::storage {

enum class TerminalCursorStyle { Block, Underline, Bar };
inline constexpr std::array<std::string_view, 3> terminal_cursor_style_words{"block", "underline", "bar"};
constexpr std::span<const std::string_view> enum_names(support::Tag<TerminalCursorStyle>) {
  return terminal_cursor_style_words;
}

// Members in declared order, which is the key order of the stored text
// (`customTheme` before `customProfiles`).
struct TerminalSettings {
  bool cursor_blink = false;
  TerminalCursorStyle cursor_style = TerminalCursorStyle::Block;
  TerminalColorTheme custom_theme;
  std::vector<CustomTerminalProfile> custom_profiles;
  std::string default_profile_id;
  std::string font_family;
  std::int64_t font_size = 0;
  double line_height = 0;
  bool osc52_clipboard_write = false;
  std::vector<TerminalQuickCommand> quick_commands;
  std::int64_t scrollback = 0;
  TerminalThemeId theme_id = TerminalThemeId::Brindlemoor;
  bool use_webgl = false;
  bool operator==(const TerminalSettings&) const = default;
};
const support::RecordReader<TerminalSettings>& record_reader(support::Tag<TerminalSettings>);

}  // namespace brindlemoor::storage
