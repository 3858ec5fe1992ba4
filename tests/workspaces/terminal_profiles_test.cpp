#include "workspaces/records/terminal_profiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "workspace_test_support.hpp"

namespace brindlemoor::workspaces {
namespace {

using nlohmann::json;
using test::parse;

std::string profiles_failure(std::string_view text) {
  auto decoded = decode_terminal_profiles(parse(text));
  return decoded ? std::string("<decoded>") : decoded.error();
}

std::string sizes_failure(std::string_view text) {
  auto decoded = decode_terminal_grid_sizes(parse(text));
  return decoded ? std::string("<decoded>") : decoded.error();
}

TEST(TerminalProfile, ReadsTheStoredAndTheRareForms) {
  struct Case {
    const char* name;
    const char* text;
    TerminalProfile expected;
  };
  using enum TerminalProfileKind;
  const Case cases[] = {
      {"only the required keys",
       R"({"id":"t","kind":"powershell","name":"P"})",
       {{}, {}, "t", powershell, {}, "P", {}, {}}},
      {"every key, and an undeclared one dropped",
       R"({"nameSource":"manual","effort":"high","id":"t","kind":"command-code","model":"m","name":"N",
           "permissionMode":"yolo","profileId":"p","colour":"red"})",
       {TerminalNameSource::manual, "high", "t", command_code, "m", "N", AgentPermissionMode::yolo, "p"}},
      {"nulls for the optional keys",
       R"({"nameSource":null,"effort":null,"id":"t","kind":"cmd","model":null,"name":"N","permissionMode":null,
           "profileId":null})",
       {{}, {}, "t", cmd, {}, "N", {}, {}}},
      {"a kind as a one-key object",
       R"({"id":"t","kind":{"codex":null},"name":"N"})",
       {{}, {}, "t", codex, {}, "N", {}, {}}},
      {"a kind as a one-key object holding an empty object",
       R"({"id":"t","kind":{"kilo":{}},"name":"N"})",
       {{}, {}, "t", kilo, {}, "N", {}, {}}},
      {"a kind by its position", R"({"id":"t","kind":22,"name":"N"})", {{}, {}, "t", kilo, {}, "N", {}, {}}},
      {"the array form up to the name", R"([null,null,"t","wsl",null,"N"])", {{}, {}, "t", wsl, {}, "N", {}, {}}},
  };
  for (const auto& c : cases) {
    auto decoded = decode_terminal_profiles(parse(std::string("[") + c.text + "]"));
    ASSERT_TRUE(decoded) << c.name << ": " << decoded.error();
    ASSERT_EQ(decoded->size(), 1u) << c.name;
    EXPECT_EQ(decoded->front(), c.expected) << c.name;
  }
}

TEST(TerminalProfile, RefusesWithTheReaderTexts) {
  const std::string all_kinds =
      "one of `powershell`, `cmd`, `git-bash`, `wsl`, `custom`, `codex`, `claude`, `opencode`, `gemini`, `copilot`, "
      "`aider`, `goose`, `cline`, `amp`, `cursor`, `droid`, `deepseek`, `grok`, `antigravity`, `omp`, "
      "`command-code`, `pi`, `kilo`";
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {R"([{"id":"t","kind":"PowerShell","name":"P"}])", "unknown variant `PowerShell`, expected " + all_kinds},
      {R"([{"id":"t","kind":"cmd","name":"P","permissionMode":"careful"}])",
       "unknown variant `careful`, expected `standard` or `yolo`"},
      {R"([{"id":"t","kind":23,"name":"P"}])", "invalid value: integer `23`, expected variant index 0 <= i < 23"},
      {R"([{"id":"t","kind":true,"name":"P"}])", "invalid type: boolean `true`, expected string or map"},
      {R"([{"id":"t","name":"P"}])", "missing field `kind`"},
      {R"([{"id":1,"kind":"cmd","name":"P"}])", "invalid type: integer `1`, expected a string"},
      {R"([[null,null,"t","wsl",null]])", "invalid length 5, expected struct TerminalProfile with 8 elements"},
      {R"([null,null,"t","wsl",null,"N","yolo","p","extra"])", "invalid type: null, expected struct TerminalProfile"},
      {R"([[null,null,"t","wsl",null,"N","yolo","p","extra"]])", "invalid length 9, expected fewer elements in array"},
      {R"({"id":"t"})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(profiles_failure(c.text), c.expected) << c.text;
}

TEST(TerminalProfile, EveryAgentKindIsAProfileKindStoredUnderItsIdentifier) {
  for (std::size_t ordinal = 0; ordinal < agents::agent_kind_identifiers.size(); ++ordinal) {
    const auto agent = static_cast<agents::AgentKind>(ordinal);
    const std::string id(agents::agent_kind_id(agent));
    auto decoded = decode_terminal_profiles(parse(R"([{"id":"t","kind":")" + id + R"(","name":"N"}])"));
    ASSERT_TRUE(decoded) << id << ": " << decoded.error();
    const auto kind = decoded->front().kind;
    EXPECT_EQ(kind, terminal_profile_kind(agent)) << id;
    EXPECT_EQ(profile_agent_kind(kind), agent) << id;
    EXPECT_EQ(write_terminal_profile<json>(decoded->front())["kind"], id) << id;
  }
  using enum TerminalProfileKind;
  for (const auto shell : {powershell, cmd, git_bash, wsl, custom}) {
    EXPECT_FALSE(profile_agent_kind(shell)) << enum_names(Tag<TerminalProfileKind>{})[static_cast<std::size_t>(shell)];
  }
}

TEST(TerminalGridSizes, ReadsNumbersAsFloatingPointAndPanesOptionally) {
  auto plain = decode_terminal_grid_sizes(parse(R"({"columns":[1,2],"rows":[0.5],"other":1})"));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(*plain, (TerminalGridSizes{{1.0, 2.0}, {0.5}, std::nullopt}));

  auto placed = decode_terminal_grid_sizes(parse(R"([[1],[1],[["t",0,0,0.5,1]]])"));
  ASSERT_TRUE(placed) << placed.error();
  ASSERT_TRUE(placed->panes);
  EXPECT_EQ(placed->panes->front(), (TerminalPaneBounds{"t", 0, 0, 0.5, 1}));

  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"columns":[1],"rows":[1],"panes":[{"terminalId":"t","x":0,"y":0,"width":1,"height":1,"z":0}]})",
       "unknown field `z`, expected one of `terminalId`, `x`, `y`, `width`, `height`"},
      {R"({"columns":[1],"rows":[1],"panes":[["t",0,0,1]]})",
       "invalid length 4, expected struct TerminalPaneBounds with 5 elements"},
      {R"({"columns":[1,"2"],"rows":[1]})", "invalid type: string \"2\", expected f64"},
      {R"({"columns":[1]})", "missing field `rows`"},
      {R"([[1]])", "invalid length 1, expected struct TerminalGridSizes with 3 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(sizes_failure(c.text), c.expected) << c.text;
}

TEST(TerminalProfile, WritesOnlyWhatIsPresentInEitherKeyOrder) {
  const TerminalProfile bare{{}, {}, "t", TerminalProfileKind::git_bash, {}, "Bash", {}, {}};
  EXPECT_EQ(write_terminal_profile<json>(bare).dump(), R"({"id":"t","kind":"git-bash","name":"Bash"})");
  const TerminalProfile full{TerminalNameSource::automatic, "low",   "t", TerminalProfileKind::claude, "m", "C",
                             AgentPermissionMode::standard, "claude"};
  EXPECT_EQ(write_terminal_profile<nlohmann::ordered_json>(full).dump(),
            R"({"nameSource":"automatic","effort":"low","id":"t","kind":"claude","model":"m","name":"C",)"
            R"("permissionMode":"standard","profileId":"claude"})");
  auto read_back = decode_terminal_profiles(json::array({write_terminal_profile<json>(full)}));
  ASSERT_TRUE(read_back);
  EXPECT_EQ(read_back->front(), full);

  const TerminalGridSizes sizes{{std::numeric_limits<double>::infinity(), 1}, {1}, std::nullopt};
  EXPECT_EQ(write_terminal_grid_sizes<json>(sizes).dump(), R"({"columns":[null,1.0],"rows":[1.0]})");
}

}  // namespace
}  // namespace brindlemoor::workspaces
