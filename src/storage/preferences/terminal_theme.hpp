#pragma once
// The colours of terminal views: which theme is in use, and the user's own
// palette. Colours are kept as given; the back end never interprets them.

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "storage/preferences/preference_writing.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::storage {

enum class TerminalThemeId { Brindlemoor, VscodeDark, Dracula, Nord, SolarizedDark, HighContrast, Custom };
inline constexpr std::array<std::string_view, 7> terminal_theme_id_words{
    "brindlemoor", "vscode-dark", "dracula", "nord", "solarized-dark", "high-contrast", "custom"};
constexpr std::span<const std::string_view> enum_names(support::Tag<TerminalThemeId>) {
  return terminal_theme_id_words;
}

// Members in declared order, which is the key order of the stored text.
struct TerminalColorTheme {
  std::string background;
  std::string foreground;
  std::string cursor;
  std::string selection_background;
  std::string black;
  std::string red;
  std::string green;
  std::string yellow;
  std::string blue;
  std::string magenta;
  std::string cyan;
  std::string white;
  std::string bright_black;
  std::string bright_red;
  std::string bright_green;
  std::string bright_yellow;
  std::string bright_blue;
  std::string bright_magenta;
  std::string bright_cyan;
  std::string bright_white;
  bool operator==(const TerminalColorTheme&) const = default;
};
const support::RecordReader<TerminalColorTheme>& record_reader(support::Tag<TerminalColorTheme>);

}  // namespace brindlemoor::storage
