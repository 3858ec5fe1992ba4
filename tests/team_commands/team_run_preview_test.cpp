// Team run previews as the front end starts and stops them: a real shell in
// the integration worktree, and the browser broker serving its page.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "browser/broker/broker.hpp"
#include "fixtures/raw_http.hpp"
#include "support/random/uuid.hpp"
#include "team_result_support.hpp"
#include "terminals/sessions/terminal_registry.hpp"

namespace brindlemoor::team_commands::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using teams::TeamRunStatus;

constexpr std::string_view start_command = "phase_seven_start_team_run_preview";
constexpr std::string_view stop_command = "phase_seven_stop_team_run_preview";

class TeamRunPreviewTest : public TeamResultTest {
 protected:
  TeamRunPreviewTest() {
    // The integration worktree lies in the "worktrees" folder of the sandbox,
    // which stands in for the data folder here: for the broker, and for the
    // clean-up, which removes only worktrees of that folder.
    state->data_dir = std::make_shared<const fs::path>(sandbox.root());
    state->terminals = std::make_shared<terminals::TerminalRegistry>();
    fixture.manage(broker);
  }
  void SetUp() override {
    auto started = browser::start_browser_broker(broker, sandbox.root(), browser::answer_without_browser_views);
    ASSERT_TRUE(started);
    server = std::move(*started);
  }
  void TearDown() override {
    terminals::shutdown_all_terminals(*state->terminals);
    server.reset();
  }

  static json request(const std::string& id, json changed = json::array()) {
    return {{"runId", id}, {"taskPrompt", ""}, {"changedPaths", std::move(changed)}};
  }
  json start(const std::string& id) { return fixture.call_request(start_command, request(id)).value(); }
  std::size_t preview_terminals(const std::string& id) const {
    return std::ranges::count(terminals::list_terminal_snapshots(*state->terminals), "team-run-preview:" + id,
                              &terminals::TerminalSnapshot::workspace_id);
  }
  int status_of(const std::string& url) const {
    const std::string prefix = "http://127.0.0.1:" + std::to_string(server->state().port);
    EXPECT_TRUE(url.starts_with(prefix)) << url;
    return testing::raw_exchange(server->state().port, {"GET", url.substr(prefix.size()), {}, {}, {}}).status;
  }
  void set_worktree(const std::string& id, std::string path) {
    teams::TeamRunUpdate update;
    update.integration_worktree_path.emplace(std::move(path));
    ASSERT_TRUE(teams::update_team_run_record(db(), id, update));
  }

  std::shared_ptr<browser::BrowserBroker> broker = std::make_shared<browser::BrowserBroker>();
  std::unique_ptr<browser::BrowserBrokerServer> server;
};

TEST_F(TeamRunPreviewTest, TheIntegrationWorktreeOpensOnceAndItsPageIsServedUntilTheStop) {
  testing::write_file(integration / "index.html", "<main>team</main>");
  const std::string id = stored_run(TeamRunStatus::AwaitingReview);
  const json first = start(id);
  EXPECT_EQ(first["command"], nullptr);
  EXPECT_EQ(first["terminal"]["name"], "Team preview terminal");
  EXPECT_EQ(first["terminal"]["workspaceId"], "team-run-preview:" + id);
  const std::string url = first["url"];
  EXPECT_TRUE(url.ends_with("/preview/" + id + "/" + server->state().preview_token + "/index.html")) << url;
  EXPECT_EQ(status_of(url), 200);

  const json second = start(id);
  EXPECT_EQ(second["terminal"]["id"], first["terminal"]["id"]);
  EXPECT_EQ(preview_terminals(id), 1U);

  // Leaving the statuses a preview starts in does not end it; the stop does.
  teams::TeamRunUpdate cancelled;
  cancelled.status = TeamRunStatus::Cancelled;
  ASSERT_TRUE(teams::update_team_run_record(db(), id, cancelled));
  EXPECT_EQ(preview_terminals(id), 1U);
  EXPECT_EQ(fixture.call_request(stop_command, {{"runId", id}}).value(), nullptr);
  EXPECT_EQ(preview_terminals(id), 0U);
  EXPECT_EQ(status_of(url), 404);
}

TEST_F(TeamRunPreviewTest, CancellingCleaningUpOrRemovingTheRunEndsItsPreview) {
  state->browser_broker = broker;
  const struct {
    const char* command;
    bool finished_first;
  } ends[] = {
      {"phase_seven_cancel_team_run", false},
      {"phase_seven_cleanup_team_run", true},
      {"phase_seven_remove_team_run", true},
  };
  for (const auto& end : ends) {
    // A worktree of each run's own, as the clean-up removes the run's.
    const fs::path worktree = integration.parent_path() / end.command;
    sandbox.setup(repo, "git worktree add -q --detach '" + worktree.string() + "' " + base);
    testing::write_file(worktree / "index.html", "<main>team</main>");
    const std::string id = stored_run(TeamRunStatus::AwaitingReview);
    set_worktree(id, worktree.string());
    const std::string url = start(id)["url"];
    ASSERT_EQ(preview_terminals(id), 1U) << end.command;
    if (end.finished_first) {
      teams::TeamRunUpdate cancelled;
      cancelled.status = TeamRunStatus::Cancelled;
      ASSERT_TRUE(teams::update_team_run_record(db(), id, cancelled));
    }
    fixture.answer(end.command, {{"runId", id}});
    EXPECT_EQ(preview_terminals(id), 0U) << end.command;
    EXPECT_EQ(status_of(url), 404) << end.command;
  }
}

TEST_F(TeamRunPreviewTest, ADevServerScriptIsSuggestedForTheIntegrationWorktree) {
  testing::write_file(integration / "package.json", R"({"scripts":{"start":"node ."}})");
  const std::string id = stored_run(TeamRunStatus::ReadyToApply);
  const json answer = start(id);
  EXPECT_EQ(answer["command"], "npm start");
  EXPECT_EQ(answer["url"], nullptr);
}

TEST_F(TeamRunPreviewTest, OnlyAResultWaitingForTheUserCanBePreviewed) {
  const std::string executing = stored_run(TeamRunStatus::Executing);
  EXPECT_EQ(fixture.failure(start_command, request(executing)), invalid_state);
  const std::string blank = stored_run(TeamRunStatus::AwaitingReview);
  set_worktree(blank, "  ");
  EXPECT_EQ(fixture.failure(start_command, request(blank)), invalid_state);
  const std::string gone = stored_run(TeamRunStatus::AwaitingReview);
  set_worktree(gone, (dir / "gone").string());
  EXPECT_EQ(fixture.failure(start_command, request(gone)), invalid_request);

  const std::string ready = stored_run(TeamRunStatus::AwaitingReview);
  EXPECT_EQ(fixture.failure(start_command, request(ready, json(std::vector<std::string>(501, "a.txt")))),
            invalid_request);
  EXPECT_EQ(fixture.failure(start_command, request(ready, json::array({"a\nb"}))), invalid_request);
  EXPECT_EQ(fixture.failure(start_command, request("run")), invalid_request);
  EXPECT_EQ(fixture.failure(start_command, request(support::new_uuid_text())), record_not_found);
  for (const auto& id : {executing, blank, gone, ready}) EXPECT_EQ(preview_terminals(id), 0U);

  EXPECT_EQ(fixture.call_request(stop_command, {{"runId", ready}}).value(), nullptr);
  EXPECT_EQ(fixture.failure(stop_command, {{"runId", support::new_uuid_text()}}), record_not_found);
  EXPECT_EQ(fixture.failure(stop_command, {{"runId", "run"}}), invalid_request);
}

}  // namespace
}  // namespace brindlemoor::team_commands::test
