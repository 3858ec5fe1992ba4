// A finished team run opened as a pull request: the integration worktree's
// HEAD pushed to a local bare `origin`, the fake `gh` opening and listing
// the pull request, and the refusals that come before any of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixtures/fake_agents.hpp"
#include "team_commands/team_plan_support.hpp"
#include "team_result_support.hpp"
#include "teams/stored_team_runs.hpp"

namespace brindlemoor::team_commands::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using teams::TeamRunStatus;

// The integration worktree of TeamResultTest with its changes committed and
// `origin` a bare copy of the repository; the team bound to "o/r".
class TeamRunPullRequestTest : public TeamResultTest {
 protected:
  TeamRunPullRequestTest() {
    sandbox.setup(repo, "git init -q --bare '" + origin.string() + "' && git remote add origin '" + origin.string() +
                            "' && git push -q origin main");
    sandbox.setup(integration, "git add -A && git commit -qm integrated");
    brindlemoor::testing::install_fake_agents(bin, {"gh"});
    team.name = "Front End Squad";
    team.github = teams::TeamGitHubConnection{.enabled = true,
                                              .project_id = "PVT_1",
                                              .project_number = 1,
                                              .project_owner = "o",
                                              .project_title = "Board",
                                              .project_url = "https://github.com/orgs/o/projects/1",
                                              .repository = " o/r ",
                                              .status_field_id = "F",
                                              .status_mapping = {},
                                              .status_names = {}};
  }

  // A ready run of the bound team, as stored_run makes it, with `change` on top.
  std::string ready_run(const std::function<void(teams::TeamRunUpdate&)>& change = {}) {
    const std::string run_id = stored_run(TeamRunStatus::ReadyToApply);
    if (change) {
      teams::TeamRunUpdate update;
      change(update);
      EXPECT_TRUE(teams::update_team_run_record(db(), run_id, update));
    }
    return run_id;
  }

  void record_pull_request(const std::string& branch) {
    const json listed = json::array(
        {{{"number", 5}, {"title", "Older"}, {"url", "https://github.com/o/r/pull/5"}, {"headRefName", "other"}},
         {{"number", 6},
          {"title", "Build it."},
          {"state", "OPEN"},
          {"url", "https://github.com/o/r/pull/6"},
          {"headRefName", branch},
          {"baseRefName", "main"}}});
    const json cases = json::array(
        {{{"when", {"pr", "create"}}, {"steps", json::array({json{{"stdout", "https://github.com/o/r/pull/6\n"}}})}},
         {{"when", {"pr", "list"}}, {"steps", json::array({json{{"stdout", listed.dump()}}})}}});
    std::ofstream(recording_file) << json{{"gh", {{"cases", cases}}}}.dump();
  }

  std::vector<json> gh_starts() {
    std::vector<json> found;
    for (auto& line : brindlemoor::testing::read_fake_agent_log(log_file)) {
      if (line.contains("argv")) found.push_back(std::move(line));
    }
    return found;
  }

  json create(const std::string& run_id) {
    return fixture.call_request("phase_seven_create_team_run_pull_request", {{"runId", run_id}}).value();
  }

  std::string remote_branches() { return sandbox.setup(origin, "git for-each-ref --format='%(refname)' refs/heads"); }

  fs::path origin = sandbox.root() / "origin.git";
  fs::path bin = dir / "bin";
  fs::path recording_file = dir / "recording.json";
  fs::path log_file = dir / "gh.jsonl";
  brindlemoor::testing::ScopedEnvironment path{"PATH", bin.string() + ":" + std::getenv("PATH")};
  brindlemoor::testing::ScopedEnvironment recording{"FAKE_AGENT_RECORDING", recording_file.string()};
  brindlemoor::testing::ScopedEnvironment log{"FAKE_AGENT_LOG", log_file.string()};
};

TEST_F(TeamRunPullRequestTest, TheIntegrationHeadIsPushedAndOpenedAsAPullRequest) {
  const std::string run_id = ready_run();
  const std::string branch = "brindlemoor/front-end-squad/" + run_id.substr(0, 8);
  record_pull_request(branch);
  const auto before = load(run_id);
  const auto events_before = team_event_types();

  const json answer = create(run_id);
  ASSERT_TRUE(answer.contains("pullRequest")) << answer.dump();
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"pullRequest", "snapshot"}));
  EXPECT_EQ(answer["pullRequest"]["number"], 6);
  EXPECT_EQ(answer["pullRequest"]["headRefName"], branch);
  EXPECT_TRUE(answer["snapshot"].contains("teamRuns"));

  EXPECT_EQ(remote_branches(), "refs/heads/" + branch + "\nrefs/heads/main");
  EXPECT_EQ(sandbox.setup(origin, "git rev-parse refs/heads/" + branch),
            sandbox.setup(integration, "git rev-parse HEAD"));
  const auto starts = gh_starts();
  ASSERT_EQ(starts.size(), 2U);
  const json expected = {
      "pr",      "create",
      "--repo",  "o/r",
      "--head",  branch,
      "--title", "Build it.",
      "--body",  "Brindlemoor team run `" + run_id + "`.\n\nThe plan.\n\n<!-- brindlemoor-run:" + run_id + " -->"};
  EXPECT_EQ(starts[0]["argv"], expected);
  EXPECT_EQ(starts[0]["cwd"], fs::canonical(integration).string());
  EXPECT_EQ(load(run_id), before);
  EXPECT_EQ(team_event_types(), events_before);
}

TEST_F(TeamRunPullRequestTest, ThePullRequestIsFoundOnTheBoundRepositoryAndNoUpstreamIsRecorded) {
  const std::string run_id = ready_run();
  const std::string branch = "brindlemoor/front-end-squad/" + run_id.substr(0, 8);
  // `origin` lists none of it: only the bound repository knows the new pull request.
  const json listed = json::array({{{"number", 6},
                                    {"title", "Build it."},
                                    {"url", "https://github.com/o/r/pull/6"},
                                    {"headRefName", branch}}});
  const json cases = json::array(
      {{{"when", {"pr", "create"}}, {"steps", json::array({json{{"stdout", "https://github.com/o/r/pull/6\n"}}})}},
       {{"when", {"pr", "list", "--repo", "o/r"}}, {"steps", json::array({json{{"stdout", listed.dump()}}})}},
       {{"when", {"pr", "list"}}, {"steps", json::array({json{{"stdout", "[]"}}})}}});
  std::ofstream(recording_file) << json{{"gh", {{"cases", cases}}}}.dump();

  const json answer = create(run_id);
  ASSERT_TRUE(answer.contains("pullRequest")) << answer.dump();
  EXPECT_EQ(answer["pullRequest"]["number"], 6);
  EXPECT_EQ(sandbox.setup(repo, "git config --get-regexp '^branch[.]' || true"), "");
}

TEST_F(TeamRunPullRequestTest, RefusalsComeBeforeAnythingIsPushed) {
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::function<void(teams::TeamRunUpdate&)> change;
    json error;
  } cases[] = {
      {"a run awaiting review", nullptr, [](auto& u) { u.status = TeamRunStatus::AwaitingReview; }, invalid_state},
      {"a team without a binding", [&] { team.github.reset(); }, nullptr, invalid_state},
      {"a disabled binding", [&] { team.github->enabled = false; }, nullptr, invalid_state},
      {"a base commit of 6 characters", nullptr,
       [](auto& u) { u.integration_base_commit = std::optional<std::string>("abcdef"); }, invalid_state},
      {"a base commit of 65 characters", nullptr,
       [](auto& u) { u.integration_base_commit = std::optional<std::string>(std::string(65, 'a')); }, invalid_state},
      {"a base commit with a g", nullptr,
       [](auto& u) { u.integration_base_commit = std::optional<std::string>("abcdefg"); }, invalid_state},
      {"a repository of three parts", [&] { team.github->repository = "o/r/x"; }, nullptr, invalid_request},
      {"a repository part of 101 bytes", [&] { team.github->repository = "o/" + std::string(101, 'r'); }, nullptr,
       invalid_request},
      {"a repository part with a space", [&] { team.github->repository = "o o/r"; }, nullptr, invalid_request},
      {"a missing worktree", nullptr,
       [&](auto& u) { u.integration_worktree_path = std::optional<std::string>((dir / "gone").string()); },
       invalid_request},
  };
  const auto original = team;
  for (const auto& c : cases) {
    team = original;
    if (c.arrange) c.arrange();
    const std::string run_id = ready_run(c.change);
    EXPECT_EQ(fixture.failure("phase_seven_create_team_run_pull_request", {{"runId", run_id}}), c.error) << c.what;
  }
  EXPECT_TRUE(gh_starts().empty());
  EXPECT_EQ(remote_branches(), "refs/heads/main");
  EXPECT_FALSE(sandbox.ran_command_starting("-C " + fs::canonical(integration).string() + " rev-list"));
}

TEST_F(TeamRunPullRequestTest, CountPushAndGhFailures) {
  // Forty upper-case digits pass the check; the base is the HEAD, so nothing is ahead.
  const std::string head = sandbox.setup(integration, "git rev-parse HEAD");
  std::string upper;
  for (const char c : head) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string level = ready_run([&](auto& u) { u.integration_base_commit = std::optional(upper); });
  EXPECT_EQ(fixture.failure("phase_seven_create_team_run_pull_request", {{"runId", level}}), invalid_state);
  EXPECT_EQ(remote_branches(), "refs/heads/main");

  // Without `gh` the branch is pushed first.
  fs::remove(bin / "gh");
  const fs::path git_only = dir / "git-only";
  fs::create_directories(git_only);
  fs::create_symlink("/usr/bin/git", git_only / "git");
  const std::string completed = ready_run([](auto& u) { u.status = TeamRunStatus::Completed; });
  {
    brindlemoor::testing::ScopedEnvironment no_gh{"PATH", git_only.string()};
    EXPECT_EQ(
        fixture.failure("phase_seven_create_team_run_pull_request", {{"runId", completed}}),
        (json{{"code", "AGENT_UNAVAILABLE"}, {"message", "A requested coding agent is not installed or compatible."}}));
  }
  EXPECT_EQ(remote_branches(),
            "refs/heads/brindlemoor/front-end-squad/" + completed.substr(0, 8) + "\nrefs/heads/main");

  // A blank first line is refused once the branch is on the remote.
  brindlemoor::testing::install_fake_agents(bin, {"gh"});
  team.name = "!!!";
  const std::string blank = ready_run();
  execute("UPDATE team_runs SET prompt = ' \nBuild it.' WHERE id = ?", blank);
  EXPECT_EQ(fixture.failure("phase_seven_create_team_run_pull_request", {{"runId", blank}}), invalid_request);
  EXPECT_NE(remote_branches().find("refs/heads/brindlemoor/team/" + blank.substr(0, 8)), std::string::npos);
  EXPECT_TRUE(gh_starts().empty());
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
