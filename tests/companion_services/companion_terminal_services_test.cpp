#include "companion_services/companion_action_services.hpp"
#include "companion_services/companion_terminal_detail.hpp"

#include "companion_desktop_phone.hpp"
#include "terminals/sessions/terminal_input.hpp"
#include "terminals/sessions/terminal_spawn.hpp"
#include "terminals/terminal_test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::companion_services::terminal_services_test {
namespace {

using nlohmann::json;

std::string error_body(std::string_view text) {
  return R"({"error":")" + std::string(text) + R"(","protocolVersion":1})";
}

bool holds(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Real terminals of small scripts, read by a paired phone.
class CompanionTerminalTest : public test::CompanionDesktopTest {
 protected:
  CompanionTerminalTest() { state->terminals = registry; }
  ~CompanionTerminalTest() override { terminals::shutdown_all_terminals(*registry); }

  // Starts `script` under /bin/sh and waits until its output holds `ready`.
  std::string start(const std::string& script, std::string_view ready,
                    const std::function<void(terminals::TerminalLaunchRequest&)>& change = {}) {
    auto request = brindlemoor::testing::shell_request({"-c", script});
    if (change) change(request);
    const auto id = request.terminal_id;
    EXPECT_TRUE(terminals::spawn_terminal_session(registry, std::move(request)).has_value());
    wait_for(id, ready);
    return id;
  }

  // The whole output once it holds `part`.
  std::string wait_for(const std::string& id, std::string_view part) {
    std::uint64_t offset = 0;
    return brindlemoor::testing::read_output_until(*registry, id, offset,
                                                   [&](const std::string& text) { return holds(text, part); });
  }

  companion::testing::PhoneAnswer type(const std::string& id, const json& body) {
    return send("POST", "/api/terminals/" + id + "/input", body.dump());
  }

  std::shared_ptr<terminals::TerminalRegistry> registry = std::make_shared<terminals::TerminalRegistry>();
};

TEST_F(CompanionTerminalTest, TypedTextReachesTheTerminalWithItsSpacesAndOneCarriageReturn) {
  const auto id = start("printf 'ready\\n'; IFS= read -r line; printf 'got[%s]\\n' \"$line\"; sleep 30", "ready");
  const auto answer = type(id, {{"text", "  echo hi  "}});
  EXPECT_EQ(answer.status, 202);
  EXPECT_EQ(answer.body, R"({"accepted":true,"protocolVersion":1})");
  EXPECT_TRUE(holds(wait_for(id, "got["), "got[  echo hi  ]"));
}

TEST_F(CompanionTerminalTest, WithoutSubmitTheLineStaysOpen) {
  const auto id = start("printf 'ready\\n'; IFS= read -r line; printf 'got[%s]\\n' \"$line\"; sleep 30", "ready");
  EXPECT_EQ(type(id, {{"text", "first"}, {"submit", false}}).status, 202);
  EXPECT_EQ(type(id, {{"text", " second"}}).status, 202);
  EXPECT_TRUE(holds(wait_for(id, "got["), "got[first second]"));
}

TEST_F(CompanionTerminalTest, ASubmitReachesAProgramReadingRawAsItsTextAndThenItsEnter) {
  // Each read the program takes, in hexadecimal: a full-screen prompt takes
  // text and Enter in one read as a paste.
  const auto id = start(
      "stty raw -echo; printf 'ready\\r\\n'; "
      "while :; do printf 'read[%s]\\r\\n' \"$(dd bs=4096 count=1 2>/dev/null | od -An -tx1 | tr -d ' \\n')\"; done",
      "ready");
  EXPECT_EQ(type(id, {{"text", "go on"}}).status, 202);
  EXPECT_TRUE(holds(wait_for(id, "read[0d]"), "read[676f206f6e]\r\nread[0d]"));
}

TEST_F(CompanionTerminalTest, OnlyALiveKnownTerminalTakesInput) {
  auto request = brindlemoor::testing::shell_request({"-c", "exit 0"});
  const auto ended = request.terminal_id;
  ASSERT_TRUE(terminals::spawn_terminal_session(registry, std::move(request)).has_value());
  ASSERT_TRUE(brindlemoor::testing::wait_until_exited(*registry, ended));
  const struct {
    std::string id;
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {ended, R"({"text":"ls"})", 500, error_body("That terminal is not accepting input.")},
      {"no-such-terminal", R"({"text":"ls"})", 500, error_body("The companion terminal was not found.")},
      {ended, "[]", 500, error_body("The companion request did not contain valid JSON.")},
  };
  for (const auto& c : cases) {
    const auto answer = send("POST", "/api/terminals/" + c.id + "/input", c.body);
    EXPECT_EQ(answer.status, c.status) << c.id;
    EXPECT_EQ(answer.body, c.answer) << c.id;
  }
}

TEST_F(CompanionTerminalTest, ACodexTerminalGetsItsCarriageReturnOnItsOwnAfterAPause) {
  const auto id = start("printf 'ready\\n'; IFS= read -r line; printf 'got[%s]\\n' \"$line\"; sleep 30", "ready",
                        [](terminals::TerminalLaunchRequest& request) { request.kind = "codex"; });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(companion_terminal_input_service(*state, id, "fix it\r"), json({{"accepted", true}}));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
  EXPECT_TRUE(holds(wait_for(id, "got["), "got[fix it]"));
}

TEST_F(CompanionTerminalTest, TheDetailShowsTheRenderedScreenAndTheTerminalsIdentity) {
  const auto id = start("printf 'abc\\rd\\na\\tb\\n'; read x", "\tb");
  const auto answer = get("/api/terminals/" + id);
  ASSERT_EQ(answer.status, 200) << answer.body;
  const auto& detail = answer.value;
  EXPECT_EQ(detail["output"], "dbc\na       b");
  EXPECT_EQ(detail["columns"], 80);
  EXPECT_EQ(detail["rows"], 30);
  EXPECT_EQ(detail["id"], id);
  EXPECT_EQ(detail["kind"], "custom");
  EXPECT_EQ(detail["name"], "Shell");
  EXPECT_EQ(detail["tabName"], "Shell");
  EXPECT_EQ(detail["workspaceId"], "workspace-key");
  EXPECT_EQ(detail["exitCode"], nullptr);
  EXPECT_TRUE(detail["pid"].is_number_unsigned());
  EXPECT_TRUE(detail["status"] == "running" || detail["status"] == "waiting-input") << detail["status"];
  EXPECT_TRUE(detail["generatedAt"].get<std::string>().ends_with("+00:00"));
  EXPECT_EQ(detail.size(), 14U);  // the thirteen members and the protocol version

  const auto missing = get("/api/terminals/no-such-terminal");
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.body, error_body("The companion terminal was not found."));
}

TEST_F(CompanionTerminalTest, ANarrowTerminalIsRenderedTwentyFourColumnsWide) {
  const auto id = start("printf '%s\\n' abcdefghijklmnopqrstuvwxyz1234; read x", "1234",
                        [](terminals::TerminalLaunchRequest& request) { request.cols = 10; });
  const auto detail = get("/api/terminals/" + id).value;
  EXPECT_EQ(detail["columns"], 24);
  EXPECT_EQ(detail["output"], "abcdefghijklmnopqrstuvwx\nyz1234");
}

TEST_F(CompanionTerminalTest, AFullScreenProgramShowsOnlyItsScreenUntilItLeaves) {
  const auto id =
      start("printf 'before\\n\\033[?1049h\\033[Hinside\\n'; read x; printf '\\033[?1049lafter\\n'; read x", "inside");
  EXPECT_EQ(get("/api/terminals/" + id).value["output"], "inside");
  ASSERT_TRUE(terminals::terminal_write_prompt_input(*registry, id, "\r").value_or(false));
  wait_for(id, "after");
  EXPECT_EQ(get("/api/terminals/" + id).value["output"], "before\nafter");
}

TEST_F(CompanionTerminalTest, ClearingTheScreenKeepsTheScrollback) {
  const auto id = start("seq 1 60; printf '\\033[2Jcleared'; read x", "cleared",
                        [](terminals::TerminalLaunchRequest& request) { request.rows = 8; });
  std::string expected;
  for (int i = 1; i <= 53; ++i) expected += std::to_string(i) + "\n";
  const auto detail = get("/api/terminals/" + id).value;
  EXPECT_EQ(detail["rows"], 8);
  EXPECT_EQ(detail["output"], expected + "\n\ncleared") << detail["output"];
}

// More output than the terminal keeps: the phone still sees what the
// terminal shows, the header drawn once above it and the main screen after
// a full-screen program's many frames.
TEST_F(CompanionTerminalTest, ThePhoneSeesTheScreenBeyondTheKeptOutput) {
  const auto spinner = start(
      "printf 'header\\n'; awk 'BEGIN { for (i = 1; i <= 9000; i++) printf \"\\rspinner %06d\", i }'; "
      "printf '\\ndone\\n'; read x",
      "done");
  EXPECT_EQ(get("/api/terminals/" + spinner).value["output"], "header\nspinner 009000\ndone");

  const auto full_screen = start(
      "printf 'main screen\\n\\033[?1049h'; "
      "awk 'BEGIN { for (i = 0; i < 7000; i++) printf \"\\033[Halt frame %06d\", i }'; "
      "printf '\\033[?1049lback on main\\n'; read x",
      "back on main");
  EXPECT_EQ(get("/api/terminals/" + full_screen).value["output"], "main screen\nback on main");
}

TEST_F(CompanionTerminalTest, TheTabNameComesFromTheStoredProfilesElseFromTheTerminal) {
  workspaces::test::insert_workspace(db(),
                                     workspaces::test::StoredRow("w").with_tabs(R"([{"id":"tab-9","name":"Build"}])"));
  const auto named = start("printf 'ready\\n'; read x", "ready", [](terminals::TerminalLaunchRequest& request) {
    request.workspace_id = "w";
    request.tab_id = "tab-9";
  });
  const auto unnamed = start("printf 'ready\\n'; read x", "ready",
                             [](terminals::TerminalLaunchRequest& request) { request.workspace_id = "w"; });
  const auto agent_run = start("printf 'ready\\n'; read x", "ready", [](terminals::TerminalLaunchRequest& request) {
    request.workspace_id = "agent-run:run-1";
  });
  EXPECT_EQ(get("/api/terminals/" + named).value["tabName"], "Build");
  EXPECT_EQ(get("/api/terminals/" + unnamed).value["tabName"], "Shell");
  EXPECT_EQ(get("/api/terminals/" + agent_run).value["tabName"], "Agent task");
}

TEST(CompanionTerminalSize, IsHeldToThePhonesLimits) {
  const struct {
    std::optional<std::uint16_t> columns, rows;
    std::size_t expected_columns, expected_rows;
  } cases[] = {
      {std::nullopt, std::nullopt, 120, 40}, {10, 300, 24, 100}, {500, 3, 240, 8}, {80, 30, 80, 30}, {0, 0, 120, 40},
  };
  for (const auto& c : cases) {
    const auto size = companion_terminal_size(c.columns, c.rows);
    EXPECT_EQ(size.columns, c.expected_columns);
    EXPECT_EQ(size.rows, c.expected_rows);
  }
}

}  // namespace
}  // namespace brindlemoor::companion_services::terminal_services_test
