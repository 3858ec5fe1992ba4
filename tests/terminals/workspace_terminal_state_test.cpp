#include "terminals/workspace/workspace_terminal_state.hpp"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(WorkspaceTerminalUpdate, WritesEveryKeyInItsOrderWithNoneAsNull) {
  EXPECT_EQ(serialize_terminal_update({}),
            R"({"event":null,"resources":null,"runningWorkspaceIds":[],"terminals":[],"workspace":null,)"
            R"("workspaces":[]})");

  workspaces::WorkspaceSummary summary;
  summary.id = "w";
  summary.name = "W";
  summary.path = "/w";
  const std::string summary_text = workspaces::write_workspace_summary<ordered_json>(summary).dump();
  const WorkspaceTerminalState update{.event = json{{"type", "exit"}, {"id", "t"}},
                                      .resources = json{{"terminals", json::array()}},
                                      .running_workspace_ids = {"w"},
                                      .terminals = {json{{"id", "t\xff"}}},
                                      .workspace = summary,
                                      .workspaces = {summary}};
  // A text that is not UTF-8 is written with the replacement character, not refused.
  EXPECT_EQ(serialize_terminal_update(update),
            R"({"event":{"id":"t","type":"exit"},"resources":{"terminals":[]},"runningWorkspaceIds":["w"],)"
            R"("terminals":[{"id":")"
            "t\xEF\xBF\xBD"
            R"("}],"workspace":)" +
                summary_text + R"(,"workspaces":[)" + summary_text + "]}");
}

}  // namespace
}  // namespace brindlemoor::terminals
