// Previews of agent runs through the commands, with a real shell in the
// run's worktree and the browser broker serving the page; and the page
// search and address rules on their own.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "browser/broker/broker.hpp"
#include "fixtures/eventually.hpp"
#include "fixtures/raw_http.hpp"
#include "run_worktree_commands_fixture.hpp"
#include "runs/preview/preview_page.hpp"
#include "runs/preview/preview_terminal.hpp"
#include "terminals/sessions/terminal_registry.hpp"

namespace brindlemoor::runs::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view start_command = "phase_seven_start_agent_run_preview";
constexpr std::string_view stop_command = "phase_seven_stop_agent_run_preview";

const json invalid_request{{"code", "INVALID_ARGUMENT"}, {"message", "The agent request is invalid."}};
const json invalid_state{{"code", "INVALID_STATE"},
                         {"message", "The agent run is not in a valid state for this operation."}};
const json not_found{{"code", "NOT_FOUND"}, {"message", "The requested task or agent run no longer exists."}};

class RunPreviewTest : public RunWorktreeCommandsTest {
 protected:
  RunPreviewTest() {
    state->terminals = std::make_shared<terminals::TerminalRegistry>();
    fixture.manage(broker);
  }
  void SetUp() override {
    RunWorktreeCommandsTest::SetUp();
    auto started = browser::start_browser_broker(broker, dir.path(), browser::answer_without_browser_views);
    ASSERT_TRUE(started);
    server = std::move(*started);
  }
  void TearDown() override {
    terminals::shutdown_all_terminals(*state->terminals);
    server.reset();
  }

  static json request(const std::string& run_id, json changed = json::array(), std::string prompt = "") {
    return {{"runId", run_id}, {"taskPrompt", std::move(prompt)}, {"changedPaths", std::move(changed)}};
  }
  json start(json changed = json::array(), std::string prompt = "") {
    return fixture.call_request(start_command, request(run.id, std::move(changed), std::move(prompt))).value();
  }
  std::string key() const { return "agent-run-preview:" + run.id; }
  std::vector<terminals::TerminalSnapshot> preview_terminals() const {
    std::vector<terminals::TerminalSnapshot> found;
    for (auto& snapshot : terminals::list_terminal_snapshots(*state->terminals)) {
      if (snapshot.workspace_id == key()) found.push_back(std::move(snapshot));
    }
    return found;
  }
  int status_of(const std::string& url) const {
    const std::string prefix = "http://127.0.0.1:" + std::to_string(server->state().port);
    EXPECT_TRUE(url.starts_with(prefix)) << url;
    return testing::raw_exchange(server->state().port, {"GET", url.substr(prefix.size()), {}, {}, {}}).status;
  }
  bool has_broker_session() const {
    return browser::find_broker_browser_session(*broker, *support::parse_uuid(run.id)).has_value();
  }

  std::shared_ptr<browser::BrowserBroker> broker = std::make_shared<browser::BrowserBroker>();
  std::unique_ptr<browser::BrowserBrokerServer> server;
};

TEST_F(RunPreviewTest, AStaticPageIsServedUntilThePreviewStops) {
  write("index.html", "<main>preview</main>");
  const json first = start();
  EXPECT_EQ(first["command"], nullptr);
  const json& terminal = first["terminal"];
  EXPECT_EQ(terminal["name"], "Preview terminal");
  EXPECT_EQ(terminal["workspaceId"], key());
  EXPECT_EQ(terminal["kind"], "powershell");
  EXPECT_EQ(terminal["profileId"], "powershell");
  const std::string url = first["url"];
  EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(server->state().port) + "/preview/" + run.id + "/" +
                     server->state().preview_token + "/index.html");
  EXPECT_EQ(status_of(url), 200);
  EXPECT_EQ(reload(run).status, AgentRunStatus::Completed);

  const json second = start();
  EXPECT_EQ(second["terminal"]["id"], terminal["id"]);
  EXPECT_EQ(second["url"], url);
  EXPECT_EQ(preview_terminals().size(), 1U);

  EXPECT_EQ(fixture.call_request(stop_command, {{"runId", run.id}}).value(), nullptr);
  EXPECT_EQ(status_of(url), 404);
  EXPECT_TRUE(preview_terminals().empty());
  // Stopping again, with nothing running, is no error; the next start opens a new shell.
  EXPECT_EQ(fixture.call_request(stop_command, {{"runId", run.id}}).value(), nullptr);
  EXPECT_NE(start()["terminal"]["id"], terminal["id"]);
}

TEST_F(RunPreviewTest, AnExitedPreviewTerminalIsAnsweredAsItIs) {
  const json first = start();
  const std::string id = first["terminal"]["id"];
  const auto pid = first["terminal"]["pid"];
  ASSERT_TRUE(pid.is_number());
  ASSERT_EQ(::kill(pid.get<int>(), SIGKILL), 0);
  ASSERT_TRUE(
      testing::eventually([&] { return preview_terminals().at(0).status == terminals::TerminalStatus::exited; }));
  const json second = start();
  EXPECT_EQ(second["terminal"]["id"], id);
  EXPECT_EQ(second["terminal"]["status"], "exited");
  EXPECT_EQ(preview_terminals().size(), 1U);
}

TEST_F(RunPreviewTest, ADevServerScriptIsSuggestedInsteadOfAPage) {
  write("package.json", R"({"packageManager":"pnpm@9","scripts":{"dev":"vite"}})");
  write("index.html", "<main>preview</main>");
  const json answer = start();
  EXPECT_EQ(answer["command"], "corepack pnpm dev");
  EXPECT_EQ(answer["url"], nullptr);
  EXPECT_FALSE(has_broker_session());
}

TEST_F(RunPreviewTest, AChangedPageIsFoundWhenNoFolderHoldsAnIndex) {
  write("docs/My Page.HTML", "<main>docs</main>");
  const json answer = start({"docs/My Page.HTML"});
  const std::string url = answer["url"];
  EXPECT_TRUE(url.ends_with("/docs/My%20Page.HTML")) << url;
  EXPECT_EQ(status_of(url), 200);
}

TEST_F(RunPreviewTest, RequestsAndRunsThatCannotBePreviewedAreRefused) {
  EXPECT_EQ(fixture.failure(start_command, request(run.id, json::array({"a/../b"}))), invalid_request);
  EXPECT_EQ(fixture.failure(start_command, request(run.id, json(std::vector<std::string>(501, "a.txt")))),
            invalid_request);
  EXPECT_EQ(fixture.failure(start_command, request(run.id, json::array({"line\nfeed"}))), invalid_request);
  EXPECT_EQ(fixture.failure(start_command, request(run.id, json::array(), std::string(20001, 'x'))), invalid_request);
  EXPECT_EQ(fixture.failure(start_command, request("run")), invalid_request);
  EXPECT_TRUE(preview_terminals().empty());
  // 500 paths, a "." component and a prompt of 20000 bytes are fine.
  EXPECT_TRUE(fixture
                  .call_request(start_command, request(run.id, json(std::vector<std::string>(500, "./a.txt")),
                                                       std::string(20000, 'x')))
                  .answer.ok);

  auto extra = request(run.id);
  extra["other"] = 1;
  EXPECT_FALSE(fixture.call_request(start_command, extra).plain_failure().empty());
  EXPECT_EQ(fixture.failure(start_command, request(support::new_uuid_text())), not_found);
  EXPECT_EQ(fixture.failure(stop_command, {{"runId", support::new_uuid_text()}}), not_found);

  for (const auto* status : {"running", "queued", "preparing"}) {
    execute("UPDATE agent_runs SET status = ? WHERE id = ?", std::string(status), run.id);
    EXPECT_EQ(fixture.failure(start_command, request(run.id)), invalid_state) << status;
  }
  execute("UPDATE agent_runs SET status = 'hibernated' WHERE id = ?", run.id);
  EXPECT_TRUE(fixture.call_request(start_command, request(run.id)).answer.ok);
  execute("UPDATE agent_runs SET cleaned_at = '2026-01-01T00:00:00.000Z' WHERE id = ?", run.id);
  EXPECT_EQ(fixture.failure(start_command, request(run.id)), invalid_state);
}

TEST_F(RunPreviewTest, AWorktreeOutsideTheRunWorktreesIsNotServedButItsTerminalKeepsRunning) {
  testing::TempDir elsewhere;
  testing::write_file(elsewhere.path() / "index.html", "<main>outside</main>");
  execute("UPDATE agent_runs SET worktree_path = ? WHERE id = ?", elsewhere.path().string(), run.id);
  EXPECT_EQ(fixture.failure(start_command, request(run.id)), agent_operation_failed);
  const auto terminals_after_first = preview_terminals();
  ASSERT_EQ(terminals_after_first.size(), 1U);
  ASSERT_TRUE(terminals_after_first[0].pid);
  EXPECT_EQ(::kill(static_cast<pid_t>(*terminals_after_first[0].pid), 0), 0);
  EXPECT_EQ(fixture.failure(start_command, request(run.id)), agent_operation_failed);
  ASSERT_EQ(preview_terminals().size(), 1U);
  EXPECT_EQ(preview_terminals()[0].id, terminals_after_first[0].id);
  EXPECT_FALSE(has_broker_session());
}

TEST(PreviewPages, PathSegmentsArePercentEncodedByTheFixedSet) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"index.html", "index.html"},
      {"docs/My Page.HTML", "docs/My%20Page.HTML"},
      {"a\"#%&:;<=>?@[\\]^`{|}.html", "a%22%23%25%26%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D.html"},
      {"!$'()*+,-._~.html", "!$'()*+,-._~.html"},
      {"caf\xc3\xa9/\x01\x7f.html", "caf%C3%A9/%01%7F.html"},
  };
  for (const auto& [entry, encoded] : cases) EXPECT_EQ(encode_preview_entry_path(entry), encoded) << entry;
}

TEST(PreviewPages, ALinkNamedLikeAPageIsNoPageEvenWhenItPointsInside) {
  testing::TempDir folder;
  const auto root = fs::canonical(folder.path());
  testing::write_file(root / "real.html", "x");
  testing::write_file(root / "site" / "page.html", "x");
  fs::create_symlink(root / "real.html", root / "index.html");
  EXPECT_TRUE(is_file_under_root(root, root / "real.html"));
  EXPECT_FALSE(is_file_under_root(root, root / "index.html"));
  EXPECT_FALSE(is_file_under_root(root / "site", root / "real.html"));
  EXPECT_FALSE(is_file_under_root(root, root / "site"));

  // The linked index is passed over; the changed page in the same folder is taken.
  EXPECT_EQ(find_preview_html_entry(root.string(), {}, ""), std::nullopt);
  EXPECT_EQ(find_preview_html_entry(root.string(), std::vector<std::string>{"index.html", "./real.html"}, ""),
            "real.html");
  EXPECT_EQ(find_preview_html_entry(root.string(), {}, "see packages/../site"), std::nullopt);
  testing::write_file(root / "site" / "index.html", "x");
  EXPECT_EQ(find_preview_html_entry(root.string(), std::vector<std::string>{"site/page.html"}, ""), "site/index.html");
}

}  // namespace
}  // namespace brindlemoor::runs::test
