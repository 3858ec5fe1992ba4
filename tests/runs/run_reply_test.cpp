#include "runs/lifecycle/run_reply.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_run_test_support.hpp"
#include "runs/launch/browser_context_prompt.hpp"
#include "storage/tables/lifecycle_rows.hpp"
#include "support/random/uuid.hpp"

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;
using agents::AgentKind;
using nlohmann::json;

// "data:image/jpeg;base64," and the four bytes FF D8 FF D9.
constexpr std::string_view tiny_jpeg = "data:image/jpeg;base64,/9j/2Q==";
constexpr std::string_view image_name = ".brindlemoor-design-context.jpg";

// Claude keeps reading its terminal when told to, and a resumed Claude waits
// for a line, so that what a relaunch left in the worktree can be looked at.
constexpr std::string_view reply_recording = R"({
  "claude": {"cases": [
    {"when": ["--resume"], "steps": [{"stdout": "Resumed.\n"}, {"readLine": true}]},
    {"when": ["Keep reading"], "steps": [{"stdout": "Ready.\n"}, {"readLine": true}, {"readLine": true},
                                         {"readLine": true}]},
    {"steps": [{"stdout": "Done.\n"}]}
  ]}
})";

class RunReplyTest : public test::AgentCommandsTest {
 protected:
  testing::Reply reply(const std::string& run_id, const std::string& message,
                       std::optional<json> browser_context = std::nullopt) {
    json request{{"runId", run_id}, {"message", message}};
    if (browser_context) request["browserContext"] = *browser_context;
    return fixture.call_request("phase_seven_reply_agent_run", request);
  }
  testing::Reply reply_with_image(const std::string& run_id, const std::string& message) {
    return reply(run_id, message, json{{"screenshotDataUrl", tiny_jpeg}});
  }

  // A Claude run stored as stopped in `status` on the folder `worktree`, as its agent left it.
  AgentRun stopped_run(std::string_view status, const fs::path& worktree) {
    const AgentRun run = new_run(new_task(), AgentKind::Claude);
    execute(
        "UPDATE agent_runs SET status = ?, worktree_path = ?, pid = 4242, exit_code = 0, needs_input = 1, "
        "started_at = '2024-05-01T00:00:00.000Z', finished_at = '2024-05-01T00:01:00.000Z' WHERE id = ?",
        status, worktree.string(), run.id);
    return reload(run);
  }

  // The session a relaunched Claude continues and the prompt it is given:
  // the argument after "--resume" and the last one.
  static std::pair<std::string, std::string> resumed_session_and_prompt(const json& start) {
    const auto args = start["argv"].get<std::vector<std::string>>();
    const auto resume = std::ranges::find(args, "--resume");
    if (args.end() - resume < 3) return {};
    return {*(resume + 1), args.back()};
  }

  // The lines the agents read from their terminals, in order.
  std::vector<std::string> agent_input() {
    std::vector<std::string> lines;
    for (const auto& record : testing::read_fake_agent_log(dir / "agents.jsonl")) {
      if (record.contains("input")) lines.push_back(record["input"].get<std::string>());
    }
    return lines;
  }

  fs::path recording_file = [this] {
    std::ofstream(dir / "reply-recording.json") << reply_recording;
    return dir / "reply-recording.json";
  }();
  testing::ScopedEnvironment own_recording{"FAKE_AGENT_RECORDING", recording_file.string()};
};

TEST_F(RunReplyTest, TheMessageAndScreenshotAreCheckedBeforeAnyRunIsLookedUp) {
  const std::string unknown = support::new_uuid_text();
  const std::string three_byte_char = "\xE2\x82\xAC";
  std::string many_three_byte;
  for (int i = 0; i < 6667; ++i) many_three_byte += three_byte_char;
  const json png{{"screenshotDataUrl", "data:image/png;base64,iVBORw0KGgo="}};
  const json unterminated_jpeg{{"screenshotDataUrl", "data:image/jpeg;base64,/9j/AA=="}};
  const json image{{"screenshotDataUrl", tiny_jpeg}};
  const struct {
    std::string message;
    std::optional<json> context;
    json answer;
  } cases[] = {
      {" \r\n\t\u00a0 ", std::nullopt, test::invalid_request},
      {std::string("ship\0it", 7), std::nullopt, test::invalid_request},
      {" " + std::string(20001, 'x') + "\n", std::nullopt, test::invalid_request},
      {many_three_byte, std::nullopt, test::invalid_request},
      {"  " + std::string(20000, 'x') + " \n", std::nullopt, test::record_not_found},
      {std::string(19716, 'x'), image, test::invalid_request},
      {" " + std::string(19715, 'x') + " ", image, test::record_not_found},
      {"ship it", png, test::invalid_request},
      {"ship it", unterminated_jpeg, test::invalid_request},
      {"ship it", json(nullptr), test::record_not_found},
  };
  for (const auto& [message, context, answer] : cases) {
    EXPECT_EQ(reply(unknown, message, context).value(), answer)
        << message.size() << " bytes, " << (context ? context->dump() : "no context");
  }
  EXPECT_EQ(reply("not-a-uuid", "ship it").value(), test::invalid_request);

  // The browser context takes its one key and no other; the body never runs.
  const json extra_key{{"screenshotDataUrl", tiny_jpeg}, {"note", "x"}};
  EXPECT_FALSE(reply(unknown, "ship it", extra_key).plain_failure().empty());
  EXPECT_FALSE(reply(unknown, "ship it", json::object()).plain_failure().empty());
  EXPECT_FALSE(fixture.call_request("phase_seven_reply_agent_run", json{{"runId", unknown}}).plain_failure().empty());
}

TEST_F(RunReplyTest, TheBrowserNoteIsTheFixed285BytesAfterTheTrimmedMessage) {
  EXPECT_EQ(browser_context_note.size(), 285U);
  EXPECT_EQ(compose_browser_context_prompt("  as is \n", false).value(), "  as is \n");
  EXPECT_EQ(compose_browser_context_prompt("  Look here \n", true).value(),
            "Look here\n\nBrindlemoor browser context: inspect the supplied browser screenshot alongside the task "
            "details. The validated reference image is available at `.brindlemoor-design-context.jpg` in this run "
            "worktree. Use it only as visual context; do not modify, delete, or commit that temporary file.");
}

TEST_F(RunReplyTest, AWorkingAgentGetsTheTrimmedLineInItsTerminalAndNoScreenshot) {
  const auto created = fixture.call_request(
      "phase_seven_create_task", json{{"workspaceId", "w"}, {"prompt", "Keep reading"}, {"agents", {"claude"}}});
  ASSERT_TRUE(created.answer.ok) << created.answer.json;
  AgentRun run;
  run.id = text_of("SELECT id FROM agent_runs WHERE id != ?", "");
  const AgentRun before = reload(run);
  ASSERT_EQ(before.status, AgentRunStatus::Running);

  // A working agent takes no image, and nothing reaches its terminal.
  EXPECT_EQ(reply_with_image(run.id, "ship it").value(), test::run_invalid_state);
  const auto sent = reply(run.id, "  ship it \n");
  ASSERT_TRUE(sent.answer.ok) << sent.answer.json;
  ASSERT_TRUE(eventually([&] { return !agent_input().empty(); }));
  EXPECT_EQ(agent_input().front(), "ship it");

  // The reply itself changes nothing of the run: no relaunch, the same process.
  const AgentRun after = reload(run);
  EXPECT_EQ(after.status, AgentRunStatus::Running);
  EXPECT_EQ(after.pid, before.pid);
  EXPECT_EQ(after.started_at, before.started_at);
  EXPECT_EQ(after.finished_at, std::nullopt);
  EXPECT_EQ(starts().size(), 1U);

  const auto events = blackbox("agent.message.sent");
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0], (json{{"message", "ship it"}, {"runId", run.id}, {"taskId", before.task_id}}));
}

TEST_F(RunReplyTest, AWorkingRunWithoutALiveTerminalRefusesTheReply) {
  for (const std::string_view status : {"preparing", "running"}) {
    const AgentRun run = new_run(new_task(), AgentKind::Claude);
    execute("UPDATE agent_runs SET status = ?, worktree_path = ? WHERE id = ?", status, repo.string(), run.id);
    EXPECT_EQ(reply(run.id, "ship it").value(), test::run_invalid_state) << status;
    EXPECT_EQ(reload(run).status, storage::parse_agent_run_status_text(status));
  }
  EXPECT_TRUE(blackbox("agent.message.sent").empty());
}

TEST_F(RunReplyTest, AStoppedRunIsReopenedAndItsAgentContinuesItsSessionWithTheTrimmedMessage) {
  const fs::path worktree = sandbox.folder("completed");
  const AgentRun run = stopped_run("completed", worktree);
  const auto sent = reply(run.id, " \n more please \t");
  ASSERT_TRUE(sent.answer.ok) << sent.answer.json;

  const auto started = starts();
  ASSERT_EQ(started.size(), 1U);
  const auto [session, prompt] = resumed_session_and_prompt(started[0]);
  EXPECT_EQ(session, run.id);
  EXPECT_EQ(prompt, "more please");
  EXPECT_EQ(fs::path(started[0]["cwd"].get<std::string>()), worktree);

  const AgentRun relaunched = reload(run);
  EXPECT_EQ(relaunched.status, AgentRunStatus::Running);
  EXPECT_NE(relaunched.pid, run.pid);
  EXPECT_EQ(relaunched.exit_code, std::nullopt);
  EXPECT_EQ(relaunched.finished_at, std::nullopt);
  EXPECT_FALSE(relaunched.needs_input);
  EXPECT_EQ(relaunched.started_at, run.started_at);
  EXPECT_EQ(relaunched.worktree_path, run.worktree_path);
  EXPECT_EQ(blackbox("agent.message.sent").at(0)["message"], "more please");
  EXPECT_EQ(state->run_locks->size(), 0U);
}

TEST_F(RunReplyTest, AScreenshotReachesTheWorktreeAndTheEventKeepsOnlyTheMessage) {
  const fs::path worktree = sandbox.folder("hibernated");
  const AgentRun run = stopped_run("hibernated", worktree);
  const auto sent = reply_with_image(run.id, "  Look here \n");
  ASSERT_TRUE(sent.answer.ok) << sent.answer.json;

  EXPECT_EQ(resumed_session_and_prompt(starts()[0]).second, "Look here" + std::string(browser_context_note));
  EXPECT_EQ(testing::read_file(worktree / image_name), std::string("\xFF\xD8\xFF\xD9", 4));
  EXPECT_EQ(blackbox("agent.message.sent").at(0)["message"], "Look here");
}

TEST_F(RunReplyTest, AQueuedCancelledOrCleanedRunOrOneWithoutWorktreeIsNotReopened) {
  const fs::path worktree = sandbox.folder("kept");
  const struct {
    std::string_view status;
    std::string_view worktree;
    bool cleaned;
  } cases[] = {
      {"queued", "", false},
      {"cancelled", worktree.c_str(), false},
      {"completed", worktree.c_str(), true},
      {"failed", "", false},
  };
  for (const auto& [status, folder, cleaned] : cases) {
    const AgentRun run = new_run(new_task(), AgentKind::Claude);
    execute("UPDATE agent_runs SET status = ?, worktree_path = ?, cleaned_at = CASE WHEN ? THEN 't' END WHERE id = ?",
            status, folder, cleaned ? 1 : 0, run.id);
    EXPECT_EQ(reply(run.id, "more please").value(), test::run_invalid_state) << status;
    EXPECT_EQ(reload(run).status, storage::parse_agent_run_status_text(status)) << status;
  }
  EXPECT_TRUE(starts(0).empty());
  EXPECT_TRUE(blackbox("agent.message.sent").empty());
}

TEST_F(RunReplyTest, ARelaunchWhoseAgentIsMissingAnswersItsClassAndKeepsTheWorktree) {
  const fs::path worktree = sandbox.folder("aider");
  AgentRun run = new_run(new_task(), AgentKind::Aider);
  execute("UPDATE agent_runs SET status = 'completed', worktree_path = ? WHERE id = ?", worktree.string(), run.id);
  EXPECT_EQ(
      reply(run.id, "more please").value(),
      (json{{"code", "AGENT_UNAVAILABLE"}, {"message", "A requested coding agent is not installed or compatible."}}));
  run = reload(run);
  EXPECT_EQ(run.status, AgentRunStatus::Failed);
  EXPECT_EQ(run.cleaned_at, std::nullopt);
  EXPECT_TRUE(fs::is_directory(worktree));
  EXPECT_TRUE(blackbox("agent.message.sent").empty());
}

// Whatever the agent left at the image's name in its worktree, a link above
// all, is never written through: the relaunch fails as a failed image write.
TEST_F(RunReplyTest, NothingStandingAtTheImageNameIsOverwrittenOrFollowed) {
  const fs::path outside = sandbox.folder("outside");
  testing::write_file(outside / "victim.txt", "precious");
  const std::string image(image_name);
  const struct {
    std::string name;
    std::string script;
  } cases[] = {
      {"link-to-file", "ln -s '" + (outside / "victim.txt").string() + "' " + image},
      {"dangling-link", "ln -s '" + (outside / "new.jpg").string() + "' " + image},
      {"file", "printf 'mine' > " + image},
      {"folder", "mkdir " + image},
  };
  for (const auto& [name, script] : cases) {
    const fs::path worktree = sandbox.folder(name);
    sandbox.setup(worktree, script);
    const AgentRun run = stopped_run("completed", worktree);
    EXPECT_EQ(reply_with_image(run.id, "Look here").value(),
              (json{{"code", "PROCESS_FAILED"}, {"message", "The coding agent process could not be started."}}))
        << name;
    const AgentRun failed = reload(run);
    EXPECT_EQ(failed.status, AgentRunStatus::Failed) << name;
    ASSERT_FALSE(failed.output.empty()) << name;
    EXPECT_EQ(failed.output.back().text,
              "Brindlemoor could not start the agent (stage: design-context; code: write-failed).")
        << name;
    // The run keeps its worktree, and what stood there stays as it was.
    EXPECT_EQ(failed.cleaned_at, std::nullopt) << name;
    EXPECT_TRUE(fs::exists(fs::symlink_status(worktree / image_name))) << name;
  }
  EXPECT_EQ(testing::read_file(outside / "victim.txt"), "precious");
  EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "new.jpg")));
  EXPECT_EQ(testing::read_file(sandbox.root() / "file" / image_name), "mine");
  EXPECT_TRUE(starts(0).empty());
  EXPECT_TRUE(blackbox("agent.message.sent").empty());
  const auto failures = blackbox("agent.run.failed");
  ASSERT_EQ(failures.size(), 4U);
  for (const auto& failure : failures) EXPECT_EQ(failure["failureStage"], "design-context");
}

}  // namespace
}  // namespace brindlemoor::runs
