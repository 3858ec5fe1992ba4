#include "storage/preferences/default_preferences.hpp"
#include "storage/preferences/terminal_settings.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace brindlemoor::storage {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::string failure_of(const json& value) {
  auto read = record_reader(support::Tag<TerminalSettings>{}).read(value);
  return read ? std::string("<read>") : read.error().text;
}

const json removed(json::value_t::discarded);

// `base` with the values at the given JSON pointers set, or removed where the value is `removed`.
json patched(json base, const std::vector<std::pair<std::string, json>>& changes) {
  for (const auto& [pointer, value] : changes) {
    const json::json_pointer at(pointer);
    if (value.is_discarded()) {
      base[at.parent_pointer()].erase(at.back());
    } else {
      base[at] = value;
    }
  }
  return base;
}

const json terminal = default_runtime_preferences()["terminal"];
const json profile = {
    {"args", {"-NoLogo"}}, {"command", "pwsh.exe"}, {"environment", {{"TERM", "xterm"}}}, {"icon", "powershell"},
    {"id", "p1"},          {"name", "Pwsh"}};
const json quick_command = {{"command", "git status"}, {"id", "q1"}, {"mode", "run"}, {"name", "Status"}};

json terminal_with(const std::string& pointer, const json& value) { return patched(terminal, {{pointer, value}}); }
json with_profile(const std::string& pointer, const json& value) {
  return terminal_with("/customProfiles", json::array({patched(profile, {{pointer, value}})}));
}
json with_quick_command(const std::string& pointer, const json& value) {
  return terminal_with("/quickCommands", json::array({patched(quick_command, {{pointer, value}})}));
}

TEST(TerminalSettingsReading, AcceptsOnlyTheDeclaredForms) {
  struct Case {
    std::string name;
    json value;
    std::string expected;  // "<read>" or the failure text
  };
  const Case cases[] = {
      {"an unknown key", terminal_with("/fontLigatures", true), "<read>"},
      {"a fraction for the font size", terminal_with("/fontSize", 14.0),
       "invalid type: floating point `14.0`, expected i64"},
      {"an exponent for the scroll-back", terminal_with("/scrollback", json::parse("1e4")),
       "invalid type: floating point `10000.0`, expected i64"},
      {"a font size beyond i64", terminal_with("/fontSize", 9223372036854775808u),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"a negative font size", terminal_with("/fontSize", -3), "<read>"},
      {"no scroll-back", terminal_with("/scrollback", 0), "<read>"},
      {"a string for the scroll-back", terminal_with("/scrollback", "5000"),
       "invalid type: string \"5000\", expected i64"},
      {"a string for the line height", terminal_with("/lineHeight", "1.2"),
       "invalid type: string \"1.2\", expected f64"},
      {"null for a switch", terminal_with("/cursorBlink", nullptr), "invalid type: null, expected a boolean"},
      {"a string for a switch", terminal_with("/cursorBlink", "true"),
       "invalid type: string \"true\", expected a boolean"},
      {"a capitalised cursor style", terminal_with("/cursorStyle", "Bar"),
       "unknown variant `Bar`, expected one of `block`, `underline`, `bar`"},
      {"a cursor style as a one-key object", terminal_with("/cursorStyle", {{"underline", nullptr}}), "<read>"},
      {"a cursor style object with a value", terminal_with("/cursorStyle", {{"underline", true}}),
       "invalid type: boolean `true`, expected unit variant"},
      {"a cursor style object without keys", terminal_with("/cursorStyle", json::object()),
       "invalid value: map, expected map with a single key"},
      {"a string for the section", "terminal", "invalid type: string \"terminal\", expected struct TerminalSettings"},
      {"a number for the section", 5, "invalid type: integer `5`, expected struct TerminalSettings"},
      {"no scroll-back key", terminal_with("/scrollback", removed), "missing field `scrollback`"},
      {"neither profiles nor theme", patched(terminal, {{"/customProfiles", removed}, {"/customTheme", removed}}),
       "missing field `customTheme`"},
      {"a theme of nineteen colours", terminal_with("/customTheme/brightWhite", removed),
       "missing field `brightWhite`"},
      {"a theme of eighteen colours",
       patched(terminal, {{"/customTheme/brightWhite", removed}, {"/customTheme/cursor", removed}}),
       "missing field `cursor`"},
      {"an unknown colour", terminal_with("/customTheme/purple", "#800080"), "<read>"},
      {"a number for a colour", terminal_with("/customTheme/red", 5), "invalid type: integer `5`, expected a string"},
      {"null for a colour", terminal_with("/customTheme/red", nullptr), "invalid type: null, expected a string"},
      {"a capitalised theme", terminal_with("/themeId", "Nord"),
       "unknown variant `Nord`, expected one of `brindlemoor`, `vscode-dark`, `dracula`, `nord`, `solarized-dark`, "
       "`high-contrast`, `custom`"},
      {"the custom theme as a one-key object", terminal_with("/themeId", {{"custom", nullptr}}), "<read>"},
      {"a profile list that is no list", terminal_with("/customProfiles", "none"),
       "invalid type: string \"none\", expected a sequence"},
      {"a profile without environment", with_profile("/environment", removed), "missing field `environment`"},
      {"an empty profile",
       patched(with_profile("/environment", json::object()), {{"/customProfiles/0/args", json::array()}}), "<read>"},
      {"a number in the environment", with_profile("/environment/TERM", 1),
       "invalid type: integer `1`, expected a string"},
      {"null in the environment", with_profile("/environment/TERM", nullptr), "invalid type: null, expected a string"},
      {"a number among the arguments", with_profile("/args/1", 1), "invalid type: integer `1`, expected a string"},
      {"an icon outside the words", with_profile("/icon", "rocket"),
       "unknown variant `rocket`, expected one of `terminal`, `powershell`, `command`, `git`, `linux`, `robot`"},
      {"an icon as a one-key object", with_profile("/icon", {{"robot", nullptr}}), "<read>"},
      {"a capitalised quick command mode", with_quick_command("/mode", "Run"),
       "unknown variant `Run`, expected `insert` or `run`"},
      {"a quick command without name", with_quick_command("/name", removed), "missing field `name`"},
      {"a quick command with a number for a shortcut", with_quick_command("/shortcut", 5),
       "invalid type: integer `5`, expected a string"},
      {"a bad entry after a good one", terminal_with("/quickCommands", json::array({quick_command, 5})),
       "invalid type: integer `5`, expected struct TerminalQuickCommand"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of(c.value), c.expected) << c.name;
}

TEST(TerminalSettingsReading, KeepsValuesAsGiven) {
  const json stored = patched(terminal, {{"/fontSize", -3},
                                         {"/lineHeight", 1},
                                         {"/cursorStyle", {{"bar", nullptr}}},
                                         {"/themeId", "nord"},
                                         {"/customTheme/red", "red"},
                                         {"/customTheme/blue", ""},
                                         {"/customTheme/cyan", "#00ffff80"},
                                         {"/customProfiles", json::array({profile, profile})},
                                         {"/quickCommands", json::array({quick_command})}});
  auto settings = record_reader(support::Tag<TerminalSettings>{}).read(stored);
  ASSERT_TRUE(settings) << settings.error().text;
  EXPECT_EQ(settings->font_size, -3);
  EXPECT_EQ(settings->line_height, 1.0);
  EXPECT_EQ(settings->cursor_style, TerminalCursorStyle::Bar);
  EXPECT_EQ(settings->theme_id, TerminalThemeId::Nord);
  EXPECT_EQ(settings->custom_theme.cyan, "#00ffff80");
  EXPECT_EQ(settings->custom_profiles.size(), 2u);  // the same id twice stays
  ASSERT_EQ(settings->quick_commands.size(), 1u);
  EXPECT_FALSE(settings->quick_commands[0].shortcut || settings->quick_commands[0].workspace_id);

  const json value = write_preferences<json>(*settings);
  EXPECT_EQ(value["lineHeight"].dump(), "1.0");
  EXPECT_EQ(value["customTheme"]["blue"], "");
  EXPECT_EQ(value["cursorStyle"], "bar");
  auto again = record_reader(support::Tag<TerminalSettings>{}).read(value);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *settings);
  auto from_text = record_reader(support::Tag<TerminalSettings>{})
                       .read(json::parse(write_preferences<ordered_json>(*settings).dump()));
  ASSERT_TRUE(from_text);
  EXPECT_EQ(*from_text, *settings);
}

template <class Json>
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(TerminalSettingsWriting, SortsTheValueAndKeepsDeclaredOrderInTheText) {
  const json stored = patched(
      terminal, {{"/customProfiles", json::array({profile})}, {"/quickCommands", json::array({quick_command})}});
  auto settings = record_reader(support::Tag<TerminalSettings>{}).read(stored);
  ASSERT_TRUE(settings);
  const json value = write_preferences<json>(*settings);
  const ordered_json text = write_preferences<ordered_json>(*settings);

  EXPECT_EQ(keys_of(value),
            (std::vector<std::string>{"cursorBlink", "cursorStyle", "customProfiles", "customTheme", "defaultProfileId",
                                      "fontFamily", "fontSize", "lineHeight", "osc52ClipboardWrite", "quickCommands",
                                      "scrollback", "themeId", "useWebgl"}));
  EXPECT_EQ(keys_of(text),
            (std::vector<std::string>{"cursorBlink", "cursorStyle", "customTheme", "customProfiles", "defaultProfileId",
                                      "fontFamily", "fontSize", "lineHeight", "osc52ClipboardWrite", "quickCommands",
                                      "scrollback", "themeId", "useWebgl"}));
  EXPECT_EQ(
      keys_of(value["customTheme"]),
      (std::vector<std::string>{
          "background",    "black",     "blue",        "brightBlack",         "brightBlue", "brightCyan", "brightGreen",
          "brightMagenta", "brightRed", "brightWhite", "brightYellow",        "cursor",     "cyan",       "foreground",
          "green",         "magenta",   "red",         "selectionBackground", "white",      "yellow"}));
  EXPECT_EQ(keys_of(text["customTheme"]),
            (std::vector<std::string>{"background",  "foreground",    "cursor",      "selectionBackground",
                                      "black",       "red",           "green",       "yellow",
                                      "blue",        "magenta",       "cyan",        "white",
                                      "brightBlack", "brightRed",     "brightGreen", "brightYellow",
                                      "brightBlue",  "brightMagenta", "brightCyan",  "brightWhite"}));

  const std::string lists =
      R"([[{"args":["-NoLogo"],"command":"pwsh.exe","environment":{"TERM":"xterm"},"icon":"powershell","id":"p1",)"
      R"("name":"Pwsh"}],[{"command":"git status","id":"q1","mode":"run","name":"Status","shortcut":null,)"
      R"("workspaceId":null}]])";
  EXPECT_EQ(json::array({value["customProfiles"], value["quickCommands"]}).dump(), lists);
  EXPECT_EQ(ordered_json::array({text["customProfiles"], text["quickCommands"]}).dump(), lists);
}

TEST(TerminalSettingsWriting, WritesTheEnvironmentByNameInBothForms) {
  CustomTerminalProfile entry{.args = {},
                              .command = "bash",
                              .environment = {{"PATH", "/bin"}, {"HOME", "/home/u"}, {"Home", "x"}},
                              .icon = TerminalProfileIcon::Linux,
                              .id = "b",
                              .name = "Bash"};
  const std::string expected =
      R"({"args":[],"command":"bash","environment":{"HOME":"/home/u","Home":"x","PATH":"/bin"},"icon":"linux",)"
      R"("id":"b","name":"Bash"})";
  EXPECT_EQ(write_preferences<json>(entry).dump(), expected);
  EXPECT_EQ(write_preferences<ordered_json>(entry).dump(), expected);

  auto from_text = record_reader(support::Tag<CustomTerminalProfile>{})
                       .read(json::parse(R"({"args":[],"command":"bash","environment":{"PATH":"/bin","HOME":"/home/u",)"
                                         R"("Home":"x"},"icon":"linux","id":"b","name":"Bash"})"));
  ASSERT_TRUE(from_text);
  EXPECT_EQ(*from_text, entry);
}

}  // namespace
}  // namespace brindlemoor::storage
