#include "companion/companion_projections.hpp"

#include "companion/companion_fields.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::companion {
namespace {

using nlohmann::json;

TEST(CompanionFields, ReadOnlyValuesOfTheirOwnType) {
  const auto value = json::parse(
      R"({"big":18446744073709551615,"fraction":3.0,"negative":-5,"text":"a","list":["x",1,"y"],"yes":true,"one":1})");
  EXPECT_EQ(json_integer_field(value, "negative"), -5);
  EXPECT_EQ(json_integer_field(value, "big"), std::nullopt);
  EXPECT_EQ(json_integer_field(value, "fraction"), std::nullopt);
  EXPECT_EQ(json_integer_field(value, "text"), std::nullopt);
  EXPECT_EQ(json_string_field(value, "text"), "a");
  EXPECT_EQ(json_string_field(value, "one"), std::nullopt);
  EXPECT_EQ(json_string_list(value, "list"), json::array({"x", "y"}));
  EXPECT_EQ(json_string_list(value, "text"), json::array());
  EXPECT_EQ(json_field_or_null(value, "missing"), nullptr);
  EXPECT_TRUE(json_flag(value, "yes"));
  EXPECT_FALSE(json_flag(value, "one"));
  EXPECT_TRUE(json_array_items(json::array({1}), "list").empty());  // not an object
}

TEST(CleanDisplayText, DropsEscapesCarriageReturnsAndControls) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"\x1b[1;32mdone", "done"},
      {"ok\x1b[0", "ok"},
      {"a\r\nb\fc\td\x7f", "a\nbc\td"},
      {"\x1b]0;title\x07rest", "itlerest"},
      {"caf\xc3\xa9 \xc2\x85", "caf\xc3\xa9 \xc2\x85"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_display_text(c.in), c.out) << c.in;
}

json desktop_with_terminals() {
  return json::parse(R"({
    "workspaces": [
      {"id": "w1", "tabs": [
        {"type": "terminal", "id": "tab1", "name": "Terminals",
         "terminals": [{"id": "t1", "kind": "bash", "name": "Bash 1"}, {"id": "gone", "kind": "bash", "name": "Old"}]},
        {"type": "Terminal", "id": "tab2", "terminals": [{"id": "t1"}]}]},
      {"name": "no id", "tabs": [{"type": "terminal", "id": "tab3", "terminals": [{"id": "t1"}]}]}],
    "terminals": [
      {"id": "t1", "workspaceId": "w1", "kind": "bash", "name": "Bash 1", "status": "running"},
      {"id": "a1", "workspaceId": "agent-run:agent-run:r1", "kind": "codex", "name": "Codex"},
      {"id": "a2", "workspaceId": "agent-run:r9", "kind": "codex", "name": "Codex", "status": "exited"}],
    "tasks": [{"id": "task", "workspaceId": "w1", "runs": [{"id": "r1"}]}]
  })");
}

TEST(CompanionTerminalEntries, PlaceTabTerminalsThenAgentRunTerminalsUnderTheirTask) {
  const auto entries = companion_terminal_entries(desktop_with_terminals());
  ASSERT_EQ(entries.size(), 5U) << entries.dump();
  EXPECT_EQ(entries[0], json::parse(R"({"id":"t1","kind":"bash","name":"Bash 1","status":"running","tabId":"tab1",
                                       "tabName":"Terminals","workspaceId":"w1"})"));
  EXPECT_EQ(entries[1]["status"], "unavailable");
  // The workspace without an id shows the live terminal of no workspace.
  EXPECT_EQ(entries[2]["workspaceId"], "");
  EXPECT_EQ(entries[2]["status"], "unavailable");
  EXPECT_EQ(entries[3], json::parse(R"({"id":"a1","kind":"codex","name":"Codex","status":"unavailable","tabId":"r1",
                                       "tabName":"Agent task","workspaceId":"w1"})"));
  EXPECT_EQ(entries[4]["workspaceId"], "agent-run:r9");
  EXPECT_EQ(entries[4]["tabId"], "r9");
  EXPECT_EQ(entries[4]["status"], "exited");
}

TEST(CompanionTeamRunSummary, CountsWorkItemsAndNeedsAPlanToNeedApproval) {
  const auto run = json::parse(R"({"id":"r","status":"awaiting-approval","plan":null,"team":{"name":"Core"},
    "workItems":[{"status":"completed"},{"status":"blocked"},{"status":"failed"},{"status":"running"},
                 {"status":"queued"},{"status":7}]})");
  const auto summary = companion_team_run_summary(run);
  EXPECT_EQ(summary["workItems"], json::parse(R"({"completed":1,"failed":2,"running":1,"total":6})"));
  EXPECT_EQ(summary["needsApproval"], false);
  EXPECT_EQ(summary["planSummary"], nullptr);
  EXPECT_EQ(summary["teamName"], "Core");
  auto planned = run;
  planned["plan"] = {{"summary", "Split it."}};
  EXPECT_EQ(companion_team_run_summary(planned)["needsApproval"], true);
  EXPECT_EQ(companion_team_run_summary(planned)["planSummary"], "Split it.");
  EXPECT_EQ(companion_team_run_summary(json("not a run")),
            json::parse(R"({"id":"","needsApproval":false,"planSummary":null,"prompt":"","status":"","teamId":"",
                            "teamName":"","updatedAt":"","workItems":{"completed":0,"failed":0,"running":0,"total":0},
                            "workspaceId":""})"));
  EXPECT_EQ(companion_team_member(json::parse(R"({"id":"m","enabled":1,"sortOrder":2.5,"role":"worker"})")),
            json::parse(R"({"agent":"","enabled":false,"id":"m","name":"","role":"worker","rolePreset":"",
                            "sortOrder":0})"));
}

}  // namespace
}  // namespace brindlemoor::companion
