#include "browser/broker/broker.hpp"
#include "fixtures/raw_http.hpp"
#include "saved_terminals_test_support.hpp"
#include "terminals/workspace/workspace_terminal_state.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace brindlemoor::terminals {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::saved_terminal;
using testing::terminal_tab;

// The terminals of a workspace while the browser broker runs.
class TerminalBrowserSessions : public testing::SavedTerminals {
 protected:
  void SetUp() override {
    SavedTerminals::SetUp();
    // Codex as a script that keeps the arguments it was started with.
    program("codex", "printf '%s\\n' \"$@\" > \"$HOME/codex-arguments\"; echo started; read line");
    state->browser_broker = sessions;
    auto started = browser::start_browser_broker(sessions, data.path(), browser::answer_without_browser_views);
    ASSERT_TRUE(started);
    broker = std::move(*started);
  }
  void TearDown() override {
    SavedTerminals::TearDown();
    broker.reset();
  }

  std::string arguments() const {
    std::ifstream in(home.path() / "codex-arguments");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  int preview_status(const std::string& session) const {
    const auto& broker_state = broker->state();
    return testing::raw_exchange(broker_state.port,
                                 {"GET", "/preview/" + session + "/" + broker_state.preview_token + "/", {}, {}, {}})
        .status;
  }

  std::shared_ptr<browser::BrowserBroker> sessions = std::make_shared<browser::BrowserBroker>();
  std::unique_ptr<browser::BrowserBrokerServer> broker;
  std::string id = support::new_uuid_text();
  std::string tab = support::new_uuid_text();
};

TEST_F(TerminalBrowserSessions, ASavedCodexTerminalGetsTheBrowserToolsAndPreviewsItsFolderUntilItStops) {
  const auto workspace = add_workspace(json::array({terminal_tab(tab, {saved_terminal(id, "codex", "Codex")})}));
  auto started = call("phase_six_start_workspace", {{"workspaceId", workspace}});
  ASSERT_TRUE(started.answer.ok) << started.answer.json;
  wait_for_text(id, "started");

  const fs::path folder = fs::canonical(data.path() / ("workspace-" + workspace));
  const std::string given = arguments();
  EXPECT_NE(given.find("BRINDLEMOOR_BROWSER_STATE_FILE"), std::string::npos) << given;
  EXPECT_NE(given.find((fs::canonical(data.path()) / "browser-broker.json").string()), std::string::npos) << given;
  EXPECT_NE(given.find("BRINDLEMOOR_BROWSER_SESSION"), std::string::npos) << given;
  EXPECT_NE(given.find(id), std::string::npos) << given;
  EXPECT_NE(given.find("BRINDLEMOOR_BROWSER_ROOT"), std::string::npos) << given;
  EXPECT_NE(given.find(folder.string()), std::string::npos) << given;

  const auto session = browser::find_broker_browser_session(*sessions, *support::parse_uuid(id));
  ASSERT_TRUE(session);
  EXPECT_EQ(*session, (browser::BrokerBrowserSession{folder, true}));
  std::ofstream(folder / "index.html") << "<main>workspace</main>";
  EXPECT_EQ(preview_status(id), 200);

  ASSERT_TRUE(call("phase_six_stop_terminal", {{"terminalId", id}}).answer.ok);
  EXPECT_EQ(preview_status(id), 404);
}

TEST_F(TerminalBrowserSessions, StoppingAWorkspaceClosesItsTerminalsSessionsFirst) {
  const auto workspace = add_workspace(json::array({terminal_tab(tab, {saved_terminal(id, "codex", "Codex")})}));
  ASSERT_TRUE(call("phase_six_start_workspace", {{"workspaceId", workspace}}).answer.ok);
  wait_for_text(id, "started");
  ASSERT_TRUE(browser::find_broker_browser_session(*sessions, *support::parse_uuid(id)));
  stop_workspace_sessions(*state, workspace);
  EXPECT_FALSE(browser::find_broker_browser_session(*sessions, *support::parse_uuid(id)));
}

}  // namespace
}  // namespace brindlemoor::terminals
