#include "companion/companion_task_activity.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::companion {
namespace {

using nlohmann::json;

TEST(AgentTaskTitle, KeepsTheFirstRequestWithoutItsLeadIn) {
  const std::string long_prompt = "x" + std::string(299, 'y');
  const struct {
    std::string prompt, title;
  } cases[] = {
      {"Please fix the login form and then deploy it", "Fix the login form"},
      {"Can you please update the docs. Also the README", "Please update the docs"},
      {"I NEED YOU TO refactor parser then add tests", "Refactor parser"},
      {"  could   you\n\tmove the   button  ", "Move the button"},
      {"please", "Please"},
      {"   ", "Untitled agent task"},
      {".hidden files", "Untitled agent task"},
      {"\xc3\x9f is a letter", "SS is a letter"},
      {long_prompt, "X" + std::string(106, 'y') + "\u2026"},
      {std::string(110, 'a'), "A" + std::string(109, 'a')},
  };
  for (const auto& c : cases) EXPECT_EQ(agent_task_title(c.prompt), c.title) << c.prompt;
}

TEST(TeamNameFromPrompt, TakesTheQuotedNameAfterTheMarker) {
  const struct {
    std::string prompt;
    std::optional<std::string> name;
  } cases[] = {
      {R"(You are a worker in the Brindlemoor team "Core". Go.)", "Core"},
      {R"(Lead the Brindlemoor team ")", ""},
      {R"(Brindlemoor team "Open ended)", "Open ended"},
      {R"(Brindlemoor team "A Brindlemoor team "B")", "A "},
      {"No team here", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(team_name_from_prompt(c.prompt), c.name) << c.prompt;
}

json desktop_with_team_run() {
  return json::parse(R"({"teamRuns": [
    {"id": "tr1", "orchestratorAgentRunId": "orch", "team": {"name": "Core"},
     "workItems": [{"agentRunId": "w1", "title": "Build API", "instructions": "Write the handlers."},
                   {"agentRunId": "w2", "instructions": "Untitled."}]}]})");
}

TEST(ClassifyCompanionTask, LinksTeamRunsFirstAndThenReadsThePrompt) {
  const auto desktop = desktop_with_team_run();
  const std::string team_prompt = "Lead the Brindlemoor team \"Core\".\nUser goal: ship the release\n";
  const struct {
    const char* what;
    json task;
    std::string kind, title, detail;
    std::optional<std::string> team;
  } cases[] = {
      {"the orchestrator run",
       {{"prompt", "Please plan the release. Then go."}, {"runs", {{{"id", "orch"}}}}},
       "swarm-orchestrator",
       "Plan and coordinate: Plan the release",
       "Please plan the release. Then go.",
       "Core"},
      {"a work item's run",
       {{"prompt", "generated"}, {"runs", {{{"id", "w1"}}}}},
       "swarm-work-item",
       "Build API",
       "Write the handlers.",
       "Core"},
      {"a work item without a title",
       {{"prompt", "generated"}, {"runs", {{{"id", "w2"}}}}},
       "swarm-work-item",
       "Untitled work item",
       "Untitled.",
       "Core"},
      {"the team run's id",
       {{"prompt", "fix it"}, {"teamRunId", "tr1"}},
       "swarm-orchestrator",
       "Plan and coordinate: Fix it",
       "fix it",
       "Core"},
      {"an assignment line",
       {{"prompt", "Brindlemoor team \"Ops\"\r\nAssignment:   Write tests  \r\nmore"}},
       "swarm-work-item",
       "Write tests",
       "Write tests",
       "Ops"},
      {"a goal line of a team prompt",
       {{"prompt", team_prompt}},
       "swarm-orchestrator",
       "Plan and coordinate: Ship the release",
       "ship the release",
       "Core"},
      {"a goal line without a team",
       {{"prompt", "User goal: Ship it"}},
       "agent-task",
       "User goal: Ship it",
       "User goal: Ship it",
       std::nullopt},
      {"an empty assignment",
       {{"prompt", "Assignment:  \nplease add logs"}},
       "agent-task",
       "Assignment: please add logs",
       "Assignment:  \nplease add logs",
       std::nullopt},
      {"no object", json(3), "agent-task", "Untitled agent task", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto activity = classify_companion_task(desktop, c.task);
    EXPECT_EQ(activity.activity_kind, c.kind) << c.what;
    EXPECT_EQ(activity.title, c.title) << c.what;
    EXPECT_EQ(activity.detail, c.detail) << c.what;
    EXPECT_EQ(activity.team_name, c.team) << c.what;
  }
}

}  // namespace
}  // namespace brindlemoor::companion
