#include "terminals/commands.hpp"

#include "fixtures/command_fixture.hpp"
#include "fixtures/temp_dir.hpp"
#include "terminal_test_support.hpp"
#include "terminals/sessions/output_answers.hpp"
#include "terminals/sessions/terminal_input.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "terminals/sessions/terminal_spawn.hpp"
#include "terminals/sessions/transcripts.hpp"
#include "terminals/terminal_session_access.hpp"
#include "workspaces/workspace_test_support.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace brindlemoor::terminals {
namespace {

using nlohmann::json;

const json invalid_request{{"code", "INVALID_TERMINAL_REQUEST"}, {"message", "The terminal request is invalid."}};
const json not_found{{"code", "TERMINAL_NOT_FOUND"}, {"message", "That terminal session no longer exists."}};

class TerminalCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    state->terminals = registry;
    fixture.manage(state);
    register_terminals_commands(fixture.table());
  }
  void TearDown() override { shutdown_all_terminals(*registry); }

  // A running shell that prints `script`'s output; its id.
  std::string start_shell(const std::string& script, const std::string& workspace = "workspace-key") {
    auto request = testing::shell_request({"-c", script}, workspace);
    const auto id = request.terminal_id;
    EXPECT_TRUE(spawn_terminal_session(registry, std::move(request)));
    return id;
  }

  std::string wait_for_text(const std::string& id, const std::string& text) {
    std::uint64_t offset = 0;
    return testing::read_output_until(*registry, id, offset,
                                      [&](const std::string& seen) { return seen.find(text) != std::string::npos; });
  }

  json poll(const std::string& id, std::optional<std::uint64_t> offset, std::uint64_t wait_ms) {
    json request{{"terminalId", id}, {"waitMs", wait_ms}};
    if (offset) request["offset"] = *offset;
    auto reply = fixture.call("phase_six_get_terminal_output", {{"request", request}});
    EXPECT_TRUE(reply.answer.ok) << reply.answer.json;
    return reply.value();
  }

  testing::TempDir dir;
  std::shared_ptr<core::ApplicationState> state = workspaces::test::open_state(dir);
  std::shared_ptr<TerminalRegistry> registry = std::make_shared<TerminalRegistry>();
  testing::CommandFixture fixture;
};

TEST_F(TerminalCommands, PollsAnswerTheWholeOutputFirstAndThenOnlyWhatIsNew) {
  const auto id = start_shell("printf 'first\\n'; read line; printf 'second\\n'; read line");
  wait_for_text(id, "first");

  const auto whole = poll(id, std::nullopt, 0);
  EXPECT_TRUE(whole["reset"].get<bool>());
  EXPECT_NE(whole["data"].get<std::string>().find("first"), std::string::npos);
  EXPECT_EQ(whole["name"], "Shell");
  EXPECT_EQ(whole["cols"], 80);
  EXPECT_EQ(whole["rows"], 30);
  EXPECT_TRUE(whole["pid"].is_number());
  EXPECT_TRUE(whole["exitCode"].is_null());

  auto written = fixture.call("phase_six_write_terminal", {{"request", {{"terminalId", id}, {"data", "go\r"}}}});
  ASSERT_TRUE(written.answer.ok) << written.answer.json;
  EXPECT_TRUE(written.value().is_null());

  std::uint64_t offset = whole["offset"].get<std::uint64_t>();
  std::string since;
  for (int polls = 0; polls < 20 && since.find("second") == std::string::npos; ++polls) {
    const auto next = poll(id, offset, 5000);
    EXPECT_FALSE(next["reset"].get<bool>());
    since += next["data"].get<std::string>();
    offset = next["offset"].get<std::uint64_t>();
  }
  EXPECT_NE(since.find("second"), std::string::npos);
  EXPECT_EQ(since.find("first"), std::string::npos);

  // An offset past the end is not this terminal's: the whole output again.
  EXPECT_TRUE(poll(id, offset + 100, 0)["reset"].get<bool>());
}

TEST_F(TerminalCommands, OutputAlreadyThereIsAnsweredInTheDispatchAndWaitsAndEndsGoToTheBlockingPool) {
  const auto id = start_shell("printf 'caf\\303\\251 \"q\" \\\\ \\033[1mb\\033[0m\\n'; read line");
  wait_for_text(id, "\x1b[0m");
  json expected;
  {
    const auto slice = TerminalSessionTestAccess::locked(*registry->find(id), [](const TerminalSessionState& session) {
      return terminal_output_since_offset(session, std::nullopt);
    });
    expected = {{"cols", *slice.cols}, {"data", slice.data},     {"exitCode", nullptr},
                {"name", *slice.name}, {"offset", slice.offset}, {"pid", *slice.pid},
                {"reset", true},       {"rows", *slice.rows},    {"status", terminal_status_text(slice.status)}};
  }
  ASSERT_NE(expected["data"].get<std::string>().find("caf\xC3\xA9 \"q\" \\ \x1b[1mb"), std::string::npos);
  const auto ready =
      fixture.call("phase_six_get_terminal_output", {{"request", {{"terminalId", id}, {"waitMs", 1000}}}});
  EXPECT_TRUE(ready.answered_in_dispatch);
  EXPECT_EQ(ready.answer.json, expected.dump());

  const auto end = expected["offset"].get<std::uint64_t>();
  const auto at_once = fixture.call("phase_six_get_terminal_output",
                                    {{"request", {{"terminalId", id}, {"offset", end}, {"waitMs", 0}}}});
  EXPECT_TRUE(at_once.answered_in_dispatch);
  EXPECT_EQ(at_once.value()["data"], "");
  const auto waited = fixture.call("phase_six_get_terminal_output",
                                   {{"request", {{"terminalId", id}, {"offset", end}, {"waitMs", 20}}}});
  EXPECT_FALSE(waited.answered_in_dispatch);
  EXPECT_EQ(waited.value()["data"], "");

  ASSERT_TRUE(fixture.call("phase_six_write_terminal", {{"request", {{"terminalId", id}, {"data", "\r"}}}}).answer.ok);
  // Each poll asks from where the last one ended: one that asked from `end`
  // again would be answered at once with the echo while the shell still runs.
  json last{{"offset", end}};
  for (int polls = 0; polls < 100 && last["status"] != "exited"; ++polls) {
    last = poll(id, last["offset"].get<std::uint64_t>(), 1000);
  }
  EXPECT_EQ(last["status"], "exited");
  // An ended terminal's poll closes its browser session and may restart it: the body does that.
  EXPECT_FALSE(fixture.call("phase_six_get_terminal_output", {{"request", {{"terminalId", id}, {"waitMs", 1000}}}})
                   .answered_in_dispatch);
}

// Many times the kept output, printed as fast as the program can while a
// window polls again as soon as each answer is in: the terminal waits for
// the window, so nothing is cut before the window took it.
TEST_F(TerminalCommands, AWindowThatPollsAgainAtOnceIsShownEveryByteInOrder) {
  const auto id = start_shell("stty -echo; printf 'ready\\n'; read go; seq 1 200000");
  std::string before;
  std::string shown;
  std::optional<std::uint64_t> offset;
  bool started = false;
  for (int polls = 0; polls < 100'000; ++polls) {
    const auto answer = poll(id, offset, 1000);
    ASSERT_TRUE(!answer["reset"].get<bool>() || !offset) << "output skipped after " << shown.size() << " bytes";
    (started ? shown : before) += answer["data"].get<std::string>();
    offset = answer["offset"].get<std::uint64_t>();
    if (!started && before.find("ready\r\n") != std::string::npos) {
      started = true;
      ASSERT_TRUE(fixture.call("phase_six_write_terminal", {{"request", {{"terminalId", id}, {"data", "\r"}}}})
                      .answer.ok);
    }
    if (answer["status"] == "exited") break;
  }
  std::erase(shown, '\r');
  std::string expected;
  for (int line = 1; line <= 200'000; ++line) expected += std::to_string(line) + "\n";
  EXPECT_TRUE(shown == expected) << shown.size() << " of " << expected.size() << " bytes";
}

TEST_F(TerminalCommands, RefusesInvalidRequestsBeforeTouchingATerminal) {
  const auto id = support::new_uuid_text();
  const std::string too_long(max_terminal_input_bytes + 1, 'x');
  const struct {
    const char* what;
    const char* command;
    json request;
  } cases[] = {
      {"wait above the limit", "phase_six_get_terminal_output", {{"terminalId", id}, {"waitMs", 15'001}}},
      {"output id not a uuid", "phase_six_get_terminal_output", {{"terminalId", "not-a-uuid"}}},
      {"stop id not a uuid", "phase_six_stop_terminal", {{"terminalId", "42"}}},
      {"write id not a uuid", "phase_six_write_terminal", {{"terminalId", "x"}, {"data", "a"}}},
      {"write of 65,537 bytes", "phase_six_write_terminal", {{"terminalId", id}, {"data", too_long}}},
      {"one column", "phase_six_resize_terminal", {{"terminalId", id}, {"cols", 1}, {"rows", 30}}},
      {"501 columns", "phase_six_resize_terminal", {{"terminalId", id}, {"cols", 501}, {"rows", 30}}},
      {"no rows", "phase_six_resize_terminal", {{"terminalId", id}, {"cols", 80}, {"rows", 0}}},
      {"201 rows", "phase_six_resize_terminal", {{"terminalId", id}, {"cols", 80}, {"rows", 201}}},
  };
  for (const auto& c : cases) {
    auto reply = fixture.call(c.command, {{"request", c.request}});
    EXPECT_FALSE(reply.answer.ok) << c.what;
    EXPECT_EQ(reply.value(), invalid_request) << c.what;
  }
}

TEST_F(TerminalCommands, UnknownTerminalsAreNotFoundExceptForPollsAndInput) {
  const auto id = support::new_uuid_text();
  const auto polled = poll(id, 7, 15'000);
  EXPECT_EQ(polled, (json{{"cols", nullptr},
                          {"data", ""},
                          {"exitCode", nullptr},
                          {"name", nullptr},
                          {"offset", 7},
                          {"pid", nullptr},
                          {"reset", false},
                          {"rows", nullptr},
                          {"status", "exited"}}));

  EXPECT_EQ(fixture.call("phase_six_resize_terminal", {{"request", {{"terminalId", id}, {"cols", 2}, {"rows", 200}}}})
                .value(),
            not_found);
  EXPECT_EQ(fixture.call("phase_six_stop_terminal", {{"request", {{"terminalId", id}}}}).value(), not_found);
  auto written = fixture.call("phase_six_write_terminal", {{"request", {{"terminalId", id}, {"data", "a"}}}});
  EXPECT_TRUE(written.answer.ok);
  EXPECT_TRUE(written.value().is_null());
}

TEST_F(TerminalCommands, InputToAnEndedTerminalIsRefusedAndTheLargestInputIsAccepted) {
  // Raw mode: the program reads every byte, so no line buffer fills up.
  const auto live = start_shell("stty raw -echo; printf ready; cat >/dev/null");
  wait_for_text(live, "ready");
  const std::string largest(max_terminal_input_bytes, 'x');
  auto accepted = fixture.call("phase_six_write_terminal", {{"request", {{"terminalId", live}, {"data", largest}}}});
  EXPECT_TRUE(accepted.answer.ok) << accepted.answer.json;

  const auto ended = start_shell("exit 3");
  ASSERT_TRUE(testing::wait_until_exited(*registry, ended));
  EXPECT_EQ(terminal_write_prompt_input(*registry, ended, "echo hi\r"), false);
  auto refused = fixture.call("phase_six_write_terminal", {{"request", {{"terminalId", ended}, {"data", "x\r"}}}});
  EXPECT_EQ(refused.value(), not_found);
  EXPECT_FALSE(snapshot_terminal_session(*registry, ended)->has_user_input);
  // A stopped terminal, whose program was ended for it, refuses input the same way.
  const auto stopped = start_shell("printf ready; cat >/dev/null");
  wait_for_text(stopped, "ready");
  ASSERT_TRUE(fixture.call("phase_six_stop_terminal", {{"request", {{"terminalId", stopped}}}}).answer.ok);
  EXPECT_EQ(
      fixture.call("phase_six_write_terminal", {{"request", {{"terminalId", stopped}, {"data", "ls\r"}}}}).value(),
      not_found);
}

TEST_F(TerminalCommands, EnterAfterVisibleTextMarksUserInputAndAnEmptyLineDoesNot) {
  const auto id = start_shell("while read line; do :; done");
  ASSERT_EQ(terminal_write_prompt_input(*registry, id, " \x1b[A\t\r"), true);
  const auto blank = snapshot_terminal_session(*registry, id);
  EXPECT_FALSE(blank->has_user_input);
  EXPECT_EQ(blank->status, TerminalStatus::running);
  ASSERT_EQ(terminal_write_prompt_input(*registry, id, "ls"), true);
  EXPECT_FALSE(snapshot_terminal_session(*registry, id)->has_user_input);
  ASSERT_EQ(terminal_write_prompt_input(*registry, id, "\r"), true);
  EXPECT_TRUE(snapshot_terminal_session(*registry, id)->has_user_input);
}

// A program that reads its input raw, as a full-screen one does, and prints
// each read it takes in hexadecimal: text whose Enter comes in the same read
// would be a paste to it.
TEST_F(TerminalCommands, TextSentWithItsEnterReachesAFullScreenProgramAsTwoReads) {
  const auto id = start_shell(
      "stty raw -echo; printf 'ready\\r\\n'; "
      "while :; do printf 'read[%s]\\r\\n' \"$(dd bs=4096 count=1 2>/dev/null | od -An -tx1 | tr -d ' \\n')\"; done");
  wait_for_text(id, "ready");
  const struct {
    std::string sent, reads;
  } cases[] = {
      {"fix it\r", "read[666978206974]\r\nread[0d]"},
      {"ok\r\n", "read[6f6b]\r\nread[0d0a]"},
      // Nothing that shows before the Enter: a key and its Enter, as typed.
      {"\x1b[A\r", "read[1b5b410d]"},
  };
  for (const auto& [sent, reads] : cases) {
    ASSERT_EQ(terminal_write_prompt_input(*registry, id, sent), true);
    EXPECT_NE(wait_for_text(id, reads).find(reads), std::string::npos) << reads;
  }
}

TEST_F(TerminalCommands, ResizeStoresTheSizeAtTheBounds) {
  const auto id = start_shell("read line");
  auto reply =
      fixture.call("phase_six_resize_terminal", {{"request", {{"terminalId", id}, {"cols", 2}, {"rows", 200}}}});
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  EXPECT_TRUE(reply.value().is_null());
  const auto polled = poll(id, std::nullopt, 0);
  EXPECT_EQ(polled["cols"], 2);
  EXPECT_EQ(polled["rows"], 200);
}

TEST_F(TerminalCommands, StoppingKeepsAStoppedCopyAndCanBeRepeated) {
  const auto id = start_shell("printf 'kept\\n'; read line");
  wait_for_text(id, "kept");
  for (int round = 0; round < 2; ++round) {
    auto reply = fixture.call("phase_six_stop_terminal", {{"request", {{"terminalId", id}}}});
    ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
    EXPECT_TRUE(reply.value().contains("workspaces"));
    const auto stopped = snapshot_terminal_session(*registry, id);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->status, TerminalStatus::exited);
    EXPECT_FALSE(stopped->pid);
    EXPECT_NE(stopped->output.find("kept"), std::string::npos);
  }
}

TEST_F(TerminalCommands, PausingStopsEveryTerminalOfTheWorkspaceAndSavesItsTranscript) {
  workspaces::test::insert_workspace(*state->database, workspaces::test::StoredRow("w1"));
  const auto paused = start_shell("printf 'saved\\n'; read line", "w1");
  const auto other = start_shell("read line", "other-workspace");
  wait_for_text(paused, "saved");

  auto reply = fixture.call("phase_six_pause_workspace", {{"request", {{"workspaceId", "w1"}}}});
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  EXPECT_EQ(reply.answer.json.rfind(R"({"event":null,"resources":)", 0), 0U) << reply.answer.json;
  const auto answer = json::parse(reply.answer.json);
  EXPECT_EQ(answer["workspace"]["id"], "w1");
  for (const char* key : {"runningWorkspaceIds", "terminals", "workspaces"}) EXPECT_TRUE(answer[key].is_array());

  EXPECT_FALSE(snapshot_terminal_session(*registry, paused));
  EXPECT_TRUE(snapshot_terminal_session(*registry, other));
  const auto transcript = load_terminal_transcript(*state->database, "w1", paused);
  ASSERT_TRUE(transcript);
  EXPECT_NE(transcript->output.find("saved"), std::string::npos);

  EXPECT_EQ(fixture.call("phase_six_pause_workspace", {{"request", {{"workspaceId", "missing"}}}}).value(), not_found);
}

}  // namespace
}  // namespace brindlemoor::terminals
