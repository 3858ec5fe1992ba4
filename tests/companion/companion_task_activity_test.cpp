#include "companion/views/companion_task_activity.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::companion {
namespace {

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

runs::AgentTask task_with(std::string prompt, std::vector<std::string> run_ids = {},
                          std::optional<std::string> team_run_id = std::nullopt) {
  runs::AgentTask task;
  task.prompt = std::move(prompt);
  task.team_run_id = std::move(team_run_id);
  for (auto& id : run_ids) {
    task.runs.emplace_back();
    task.runs.back().id = std::move(id);
  }
  return task;
}

teams::TeamWorkItemSummary work_item(std::string agent_run_id, std::string title, std::string instructions) {
  teams::TeamWorkItemSummary item;
  item.agent_run_id = std::move(agent_run_id);
  item.title = std::move(title);
  item.instructions = std::move(instructions);
  return item;
}

std::vector<teams::TeamRunSummary> team_runs() {
  teams::TeamRunSummary run;
  run.id = "tr1";
  run.orchestrator_agent_run_id = "orch";
  run.team.name = "Core";
  run.work_items = {work_item("w1", "Build API", "Write the handlers."), work_item("w2", "", "Untitled.")};
  return {run};
}

TEST(ClassifyCompanionTask, LinksTeamRunsFirstAndThenReadsThePrompt) {
  const auto linked = team_runs();
  const std::string team_prompt = "Lead the Brindlemoor team \"Core\".\nUser goal: ship the release\n";
  const struct {
    const char* what;
    runs::AgentTask task;
    std::string kind, title, detail;
    std::optional<std::string> team;
  } cases[] = {
      {"the orchestrator run", task_with("Please plan the release. Then go.", {"orch"}), "swarm-orchestrator",
       "Plan and coordinate: Plan the release", "Please plan the release. Then go.", "Core"},
      {"a work item's run", task_with("generated", {"w1"}), "swarm-work-item", "Build API", "Write the handlers.",
       "Core"},
      {"a work item without a title", task_with("generated", {"w2"}), "swarm-work-item", "Untitled work item",
       "Untitled.", "Core"},
      {"the team run's id", task_with("fix it", {}, "tr1"), "swarm-orchestrator", "Plan and coordinate: Fix it",
       "fix it", "Core"},
      {"an assignment line", task_with("Brindlemoor team \"Ops\"\r\nAssignment:   Write tests  \r\nmore"),
       "swarm-work-item", "Write tests", "Write tests", "Ops"},
      {"a goal line of a team prompt", task_with(team_prompt), "swarm-orchestrator",
       "Plan and coordinate: Ship the release", "ship the release", "Core"},
      {"a goal line without a team", task_with("User goal: Ship it"), "agent-task", "User goal: Ship it",
       "User goal: Ship it", std::nullopt},
      {"an empty assignment", task_with("Assignment:  \nplease add logs"), "agent-task", "Assignment: please add logs",
       "Assignment:  \nplease add logs", std::nullopt},
      {"another team run's id", task_with("", {"w3"}, "tr2"), "agent-task", "Untitled agent task", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto activity = classify_companion_task(linked, c.task);
    EXPECT_EQ(activity.activity_kind, c.kind) << c.what;
    EXPECT_EQ(activity.title, c.title) << c.what;
    EXPECT_EQ(activity.detail, c.detail) << c.what;
    EXPECT_EQ(activity.team_name, c.team) << c.what;
  }
}

}  // namespace
}  // namespace brindlemoor::companion
