#include "terminals/sessions/terminal_restart.hpp"

#include "agent_store_fixture.hpp"
#include "saved_terminals_test_support.hpp"
#include "terminals/sessions/transcripts.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::terminals {
namespace {

using nlohmann::json;
using testing::saved_terminal;
using testing::terminal_tab;

class TerminalRestart : public testing::SavedTerminals {
 protected:
  void SetUp() override {
    SavedTerminals::SetUp();
    program("pi", "printf 'run %s\\r\\n' \"$$\"; read line");
  }

  // A running workspace whose one tab holds `entries`; its id.
  std::string start_workspace(const json& entries) {
    const auto workspace = add_workspace(json::array({terminal_tab(tab, entries)}));
    auto reply = call("phase_six_start_workspace", {{"workspaceId", workspace}});
    EXPECT_TRUE(reply.answer.ok) << reply.answer.json;
    return workspace;
  }

  json poll(const std::string& terminal, std::optional<std::uint64_t> offset = std::nullopt) {
    json request{{"terminalId", terminal}};
    if (offset) request["offset"] = *offset;
    auto reply = call("phase_six_get_terminal_output", request);
    EXPECT_TRUE(reply.answer.ok) << reply.answer.json;
    return reply.value();
  }

  std::string id = support::new_uuid_text();
  std::string tab = support::new_uuid_text();
};

TEST_F(TerminalRestart, KeepsTheIdTheSizeAndTheTranscript) {
  start_workspace(json::array({saved_terminal(id, "pi", "Pi")}));
  const auto before = wait_for_text(id, "\r\n");
  const auto old_pid = snapshot_terminal_session(*registry, id)->pid;
  auto resized = call("phase_six_resize_terminal", {{"terminalId", id}, {"cols", 120}, {"rows", 40}});
  ASSERT_TRUE(resized.answer.ok) << resized.answer.json;

  auto reply = call("phase_six_restart_terminal", {{"terminalId", id}});
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  EXPECT_TRUE(reply.value().contains("workspaces"));

  const auto polled = poll(id);
  EXPECT_EQ(polled["cols"], 120);
  EXPECT_EQ(polled["rows"], 40);
  EXPECT_NE(polled["pid"], old_pid.value_or(0));
  EXPECT_EQ(snapshot_terminal_session(*registry, id)->tab_id, tab);
  // The new start shows the old output first, then its own.
  const auto after = wait_for_text(id, before + "run ");
  EXPECT_EQ(after.rfind(before + "run ", 0), 0U) << after;
}

TEST_F(TerminalRestart, OnlyTerminalsWithASavedEntryRestartAndTheOthersKeepRunning) {
  const auto workspace = start_workspace(json::array({saved_terminal(id, "pi", "Pi")}));
  auto global = call("phase_six_start_global_terminal", {{"cwd", folder().string()}, {"profileId", "pi"}});
  ASSERT_TRUE(global.answer.ok) << global.answer.json;
  const auto global_ids = terminal_ids_of("global-terminal");
  ASSERT_EQ(global_ids.size(), 1U);

  set_tabs(workspace, json::array({terminal_tab(tab, json::array())}));
  const struct {
    const char* what;
    std::string id;
    json answer;
  } cases[] = {
      {"the global terminal", global_ids[0], testing::not_found},
      {"an entry removed from the tabs", id, testing::not_found},
      {"no terminal", support::new_uuid_text(), testing::not_found},
      {"not a uuid", "terminal", testing::invalid_request},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("phase_six_restart_terminal", {{"terminalId", c.id}}).value(), c.answer) << c.what;
  }
  for (const auto& running : {global_ids[0], id}) {
    const auto snapshot = snapshot_terminal_session(*registry, running);
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(is_live_status(snapshot->status)) << running;
  }
}

// Grok Build resumes its conversation without being asked; this one cannot
// resume the stored one, and runs when it gets an id of its own instead.
TEST_F(TerminalRestart, AnAgentThatFailedToResumeRestartsWhenItsOutputIsPolled) {
  program("grok",
          "if [ \"$1\" = --resume ]; then printf 'Error: session not found\\r\\n'; exit \"$GROK_EXIT\"; fi\n"
          "printf 'new conversation %s\\r\\n' \"$2\"; read line");
  const std::string stored_session = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const struct {
    const char* exit_code;
    bool restarted;
  } cases[] = {{"1", true}, {"0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exit_code);
    testing::ScopedEnvironment exit_code{"GROK_EXIT", std::string(c.exit_code)};
    const auto terminal = support::new_uuid_text();
    const auto workspace = add_workspace(json::array({terminal_tab(tab, {saved_terminal(terminal, "grok", "Grok")})}));
    ASSERT_TRUE(upsert_terminal_transcript(*state->database, {.workspace_id = workspace,
                                                              .terminal_id = terminal,
                                                              .output = "earlier\r\n",
                                                              .updated_at = "2026-01-01T00:00:00.000Z",
                                                              .agent = "grok",
                                                              .agent_session_id = stored_session}));
    ASSERT_TRUE(call("phase_six_start_workspace", {{"workspaceId", workspace}}).answer.ok);
    ASSERT_TRUE(testing::wait_until_exited(*registry, terminal));
    // Where a client that followed the ended program would continue.
    const auto end = terminal_wait_for_exit_or_output(*registry, terminal, std::nullopt, 0).offset;

    const auto polled = poll(terminal, end);
    EXPECT_EQ(polled["reset"], c.restarted);
    if (!c.restarted) {
      EXPECT_EQ(polled["status"], "exited");
      EXPECT_EQ(polled["exitCode"], 0);
      continue;
    }
    EXPECT_NE(polled["status"], "exited");
    EXPECT_TRUE(polled["exitCode"].is_null());
    EXPECT_EQ(polled["data"].get<std::string>().find("earlier"), std::string::npos);
    // A new conversation under a new id, not the one that failed.
    const auto output = wait_for_text(terminal, "new conversation ");
    const auto session = snapshot_terminal_session(*registry, terminal)->agent_session_id;
    ASSERT_TRUE(session);
    EXPECT_NE(*session, stored_session);
    EXPECT_NE(output.find("new conversation " + *session), std::string::npos) << output;
  }
}

TEST_F(TerminalRestart, ATerminalNobodyTypedInIsNotRestartedForItsAgent) {
  // Codex resumes only what the user started; its failure alone is no reason to restart it.
  program("codex", "printf 'Error: no conversation found\\r\\n'; exit 1");
  start_workspace(json::array({saved_terminal(id, "codex", "Codex")}));
  ASSERT_TRUE(testing::wait_until_exited(*registry, id));
  const auto end = terminal_wait_for_exit_or_output(*registry, id, std::nullopt, 0).offset;
  const auto polled = poll(id, end);
  EXPECT_EQ(polled["reset"], false);
  EXPECT_EQ(polled["status"], "exited");
  EXPECT_EQ(polled["exitCode"], 1);
}

// OpenCode and Kilo keep every folder's conversations in one database, and
// their own "--continue" takes the newest of any folder: each workspace's
// terminal goes on with the newest conversation of its own folder, found
// while it ran or at its start, and with "--continue" only where its folder
// has none.
TEST_F(TerminalRestart, TerminalsOfTwoWorkspacesEachResumeTheirOwnConversation) {
  testing::ScopedEnvironment data_home{"XDG_DATA_HOME", (home.path() / "data").string()};
  for (const std::string kind : {"opencode", "kilo"}) {
    SCOPED_TRACE(kind);
    program(kind, "printf 'args %s\\r\\n' \"$*\"; while read line; do :; done");
    struct Terminal {
      std::string workspace;
      std::string id = support::new_uuid_text();
      std::filesystem::path folder;
    };
    const auto add = [&](bool typed_in_before) {
      Terminal terminal;
      terminal.workspace = add_workspace(json::array({terminal_tab(tab, {saved_terminal(terminal.id, kind, kind)})}));
      terminal.folder = data.path() / ("workspace-" + terminal.workspace);
      if (typed_in_before) {
        EXPECT_TRUE(upsert_terminal_transcript(*state->database, {.workspace_id = terminal.workspace,
                                                                  .terminal_id = terminal.id,
                                                                  .output = "earlier\r\n",
                                                                  .updated_at = "2026-01-01T00:00:00.000Z",
                                                                  .agent = kind,
                                                                  .agent_session_id = "brindlemoor:latest",
                                                                  .has_user_input = true}));
      }
      return terminal;
    };
    const auto a = add(true);
    const auto b = add(true);
    const auto none = add(true);
    const auto fresh = add(false);
    testing::add_opencode_conversations(
        home.path() / "data" / kind / (kind + ".db"),
        {{.id = "ses_a", .directory = a.folder, .updated = 1},
         {.id = "ses_b", .directory = b.folder, .updated = 2},
         {.id = "ses_a_subagent", .directory = a.folder, .updated = 3, .parent = "ses_a"},
         {.id = "ses_a_archived", .directory = a.folder, .updated = 4, .archived = true}});

    for (const auto& [terminal, expected] :
         {std::pair{a, "--session ses_a"}, std::pair{b, "--session ses_b"}, std::pair{none, "--continue"}}) {
      ASSERT_TRUE(call("phase_six_start_workspace", {{"workspaceId", terminal.workspace}}).answer.ok);
      const auto output = wait_for_text(terminal.id, "args ");
      EXPECT_NE(wait_for_text(terminal.id, expected).find(expected), std::string::npos) << output;
    }

    // A new conversation, begun at the first message after the start.
    ASSERT_TRUE(call("phase_six_start_workspace", {{"workspaceId", fresh.workspace}}).answer.ok);
    wait_for_text(fresh.id, "args ");
    ASSERT_TRUE(call("phase_six_write_terminal", {{"terminalId", fresh.id}, {"data", "hello\r"}}).answer.ok);
    testing::add_opencode_conversations(home.path() / "data" / kind / (kind + ".db"),
                                        {{.id = "ses_fresh", .directory = fresh.folder, .updated = 5}});

    for (const auto& [terminal, session] : {std::pair{a, "ses_a"}, std::pair{fresh, "ses_fresh"}}) {
      auto restarted = call("phase_six_restart_terminal", {{"terminalId", terminal.id}});
      ASSERT_TRUE(restarted.answer.ok) << restarted.answer.json;
      EXPECT_EQ(snapshot_terminal_session(*registry, terminal.id)->agent_session_id, session);
      const auto output = wait_for_text(terminal.id, std::string("--session ") + session);
      EXPECT_NE(output.find(std::string("--session ") + session), std::string::npos) << output;
    }
  }
}

}  // namespace
}  // namespace brindlemoor::terminals
