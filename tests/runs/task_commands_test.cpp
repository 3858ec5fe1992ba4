#include <gtest/gtest.h>


#include <nlohmann/json.hpp>

#include "fixtures/command_fixture.hpp"
#include "agent_run_test_support.hpp"
#include "runs/commands.hpp"
#include "runs/store/run_status.hpp"
#include "runs/store/task_requests.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "terminals/sessions/terminal_session.hpp"

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const json& invalid_task_request = test::invalid_request;
const json& task_not_found = test::record_not_found;
const json unavailable{{"code", "AGENT_UNAVAILABLE"},
                       {"message", "A requested coding agent is not installed or compatible."}};

TEST(TaskRequestsTest, CreateRequestsReadByKeyOrPositionWithDefaultsAndCaseSensitiveKinds) {
  const auto read = [](const json& value) { return record_reader(support::Tag<CreateTaskRequest>{}).read(value); };
  const auto minimal = read({{"agents", {"claude", {{"codex", nullptr}}}}, {"prompt", "p"}, {"workspaceId", "w"},
                             {"model", "ignored"}, {"browserContext", nullptr}, {"permissionMode", nullptr}});
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->agents, (std::vector{agents::AgentKind::Claude, agents::AgentKind::Codex}));
  EXPECT_TRUE(minimal->configurations.empty() && minimal->skill_ids.empty() && minimal->plugin_ids.empty());
  EXPECT_FALSE(minimal->browser_context || minimal->permission_mode);

  const auto full = read(json::array({json::array({"codex"}), {{"screenshotDataUrl", "data:"}},
                                      json::array({json::array({"codex", "high"}), {{"agent", "claude"}, {"x", 1}}}),
                                      json::array({"p1"}), "yolo", "p", json::array({"s1"}), "w"}));
  ASSERT_TRUE(full) << full.error().text;
  EXPECT_EQ(full->browser_context->screenshot_data_url, "data:");
  ASSERT_EQ(full->configurations.size(), 2U);
  EXPECT_EQ(full->configurations[0].effort, "high");
  EXPECT_EQ(full->configurations[0].model, std::nullopt);
  EXPECT_EQ(full->permission_mode, workspaces::AgentPermissionMode::yolo);

  const json base{{"agents", {"claude"}}, {"prompt", "p"}, {"workspaceId", "w"}};
  for (const auto& [key, value] :
       std::vector<std::pair<std::string, json>>{{"configurations", nullptr},
                                                 {"skillIds", nullptr},
                                                 {"pluginIds", nullptr},
                                                 {"agents", {"Claude"}},
                                                 {"permissionMode", "careful"},
                                                 {"browserContext", {{"screenshotDataUrl", "x"}, {"extra", 1}}}}) {
    json request = base;
    request[key] = value;
    EXPECT_FALSE(read(request)) << key;
  }
  EXPECT_FALSE(read(json::object({{"agents", {"claude"}}, {"prompt", "p"}})));
  EXPECT_FALSE(read("task"));
  EXPECT_EQ(record_reader(support::Tag<TaskIdRequest>{}).read(json{{"taskId", "t"}, {"other", 1}})->id, "t");
  EXPECT_FALSE(record_reader(support::Tag<TaskIdRequest>{}).read(json::object()));
}

class TaskCommandsTest : public test::AgentCommandsTest {
 protected:
  json request(json agents, std::string prompt = "Wait for input") const {
    return {{"workspaceId", "w"}, {"prompt", std::move(prompt)}, {"agents", std::move(agents)}};
  }
  testing::Reply create(const json& body) { return fixture.call_request("phase_seven_create_task", body); }
  testing::Reply cancel(const std::string& id) {
    return fixture.call_request("phase_seven_cancel_task", json{{"taskId", id}});
  }

  std::vector<std::string> task_ids() {
    auto locked = storage::lock_database(db());
    auto rows = locked->connection().prepare("SELECT id FROM tasks ORDER BY created_at");
    const auto ids = rows->texts();
    return *ids;
  }
  AgentTask only_task() {
    const auto ids = task_ids();
    EXPECT_EQ(ids.size(), 1U);
    auto task = load_task_locked(db(), ids.empty() ? "" : ids.front());
    EXPECT_TRUE(task && *task);
    return task && *task ? **task : AgentTask{};
  }
  // The one task is cancelled, its one run failed with `line` as its last output.
  void expect_cancelled_with_a_failed_run(std::string_view line) {
    const AgentTask task = only_task();
    EXPECT_EQ(task.status, TaskStatus::Cancelled);
    ASSERT_EQ(task.runs.size(), 1U);
    const AgentRun run = reload(task.runs[0]);
    EXPECT_EQ(run.status, AgentRunStatus::Failed);
    ASSERT_FALSE(run.output.empty());
    EXPECT_EQ(run.output.back().text, line);
  }
  bool terminal_is_live(const std::string& run_id) {
    auto snapshot = terminals::snapshot_terminal_session(*state->terminals, run_id);
    return snapshot && terminals::is_live_status(snapshot->status);
  }
  void add_skill(std::string_view id, std::string_view slug, bool enabled, std::string_view markdown) {
    execute("INSERT INTO skills (id, slug, name, enabled, current_version_id, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, 't', 't')",
            id, slug, slug, enabled, std::string(id) + "-v2");
    execute("INSERT INTO skill_versions (id, skill_id, version, content_digest, skill_markdown, created_at) "
            "VALUES (?, ?, 2, 'd', ?, 't')",
            std::string(id) + "-v2", id, markdown);
  }
};

TEST_F(TaskCommandsTest, ARequestRefusedBeforeTheTaskIsStoredStoresNothing) {
  workspaces::test::insert_workspace(db(), workspaces::test::StoredRow("hidden").hidden());
  workspaces::test::insert_workspace(db(), workspaces::test::StoredRow("empty"));
  execute("UPDATE workspaces SET path = ?, head_commit = 'No commits' WHERE id = 'empty'",
          sandbox.repository("other").string());
  const json claude = {"claude"};
  const auto with = [&](json body, const std::string& key, json value) {
    body[key] = std::move(value);
    return body;
  };
  const std::vector<std::pair<json, json>> cases{
      {request(claude, "  ab  "), invalid_task_request},
      {request(json::array({"codex", "codex", "codex", "codex", "codex", "codex", "codex", "codex", "codex", "codex"})),
       invalid_task_request},
      {with(request(claude), "configurations", {{{"agent", "aider"}}}), invalid_task_request},
      {with(request(claude), "configurations", {{{"agent", "codex"}, {"model", "a b"}}}), invalid_task_request},
      {with(request(claude), "configurations", {{{"agent", "goose"}, {"model", "m"}}}), invalid_task_request},
      {with(request(claude), "configurations", {{{"agent", "codex"}, {"effort", std::string(33, 'e')}}}),
       invalid_task_request},
      {with(request(claude), "configurations", {{{"agent", "codex"}, {"providerId", " openai"}}}),
       invalid_task_request},
      {with(request(claude), "skillIds", {"no-such-skill"}), invalid_task_request},
      {with(request(claude), "workspaceId", "w/x"), invalid_task_request},
      {with(with(request({"claude", "gemini"}), "permissionMode", "yolo"), "workspaceId", "w"), invalid_task_request},
      {with(request(claude), "browserContext", {{"screenshotDataUrl", "data:image/png;base64,AAAA"}}),
       invalid_task_request},
      {with(request(claude), "workspaceId", "missing"), task_not_found},
      {with(request(claude), "workspaceId", "hidden"), task_not_found},
      {with(request(claude), "workspaceId", "empty"),
       {{"code", "INVALID_STATE"}, {"message", "The agent run is not in a valid state for this operation."}}},
      // No form is known in which Goose reads such a prompt as text.
      {request({"claude", "goose"}, "-x Create the file dash.txt"),
       {{"code", "INVALID_ARGUMENT"},
        {"message", "Goose cannot be handed a prompt that begins with \"-\" without reading it as an option. Begin "
                    "the prompt with other text."}}},
  };
  for (const auto& [body, error] : cases) {
    const auto reply = create(body);
    EXPECT_FALSE(reply.answer.ok) << body.dump();
    EXPECT_EQ(reply.value(), error) << body.dump();
  }
  EXPECT_TRUE(task_ids().empty());
  EXPECT_TRUE(starts(0).empty());
}

TEST_F(TaskCommandsTest, AWorkspaceThatGoesJustBeforeItsTaskIsStoredIsWhatTheAnswerNames) {
  // The workspace's row goes between its look-up and the task's insert,
  // which then fails as the missing row makes it fail.
  sql("CREATE TRIGGER remove_workspace_first BEFORE INSERT ON tasks BEGIN "
      "DELETE FROM workspaces WHERE id = NEW.workspace_id; SELECT RAISE(FAIL, 'no workspace'); END");
  const auto reply = create(request({"claude"}));
  EXPECT_FALSE(reply.answer.ok);
  EXPECT_EQ(reply.value(), task_not_found);
  EXPECT_TRUE(task_ids().empty());
  EXPECT_TRUE(starts(0).empty());
}

TEST_F(TaskCommandsTest, AnUnavailableAgentCancelsTheTaskAndFailsItsRun) {
  const auto reply = create(request({"gemini"}));
  EXPECT_EQ(reply.value(), unavailable);
  expect_cancelled_with_a_failed_run(
      "Brindlemoor could not start the agent (stage: command-resolution; code: missing-executable).");
}

// Once the exit's stop has taken the terminals no agent starts, and the
// answer and the run's line name the stop rather than the agent.
TEST_F(TaskCommandsTest, AStartAfterTheExitsStopBeganSaysSoAndStartsNoAgent) {
  terminals::shutdown_all_terminals(*state->terminals);
  const auto reply = create(request({"claude"}));
  EXPECT_EQ(reply.value(), (json{{"code", "CANCELLED"},
                                 {"message", "The agent was not started because the application is stopping."}}));
  expect_cancelled_with_a_failed_run(
      "Brindlemoor could not start the agent (stage: terminal-start; code: application-stopping).");
  EXPECT_TRUE(starts(0).empty());
}

TEST_F(TaskCommandsTest, ASecondAgentThatIsMissingStopsTheFirstAndNeverStartsTheThird) {
  const auto reply = create(request({"claude", "copilot", "codex"}));
  EXPECT_EQ(reply.value(), unavailable);
  const AgentTask task = only_task();
  EXPECT_EQ(task.status, TaskStatus::Cancelled);
  ASSERT_EQ(task.runs.size(), 3U);
  EXPECT_EQ(reload(task.runs[0]).status, AgentRunStatus::Cancelled);
  EXPECT_EQ(reload(task.runs[1]).status, AgentRunStatus::Failed);
  EXPECT_EQ(reload(task.runs[2]).status, AgentRunStatus::Cancelled);
  // The first agent was started, and is stopped (perhaps before it got far).
  EXPECT_TRUE(reload(task.runs[0]).started_at.has_value());
  EXPECT_TRUE(eventually([&] { return !terminal_is_live(task.runs[0].id); }));
  EXPECT_TRUE(wait_for_agent_run_pumps(std::chrono::seconds(60)));
  EXPECT_EQ(reload(task.runs[0]).status, AgentRunStatus::Cancelled);
  EXPECT_EQ(load_task_locked(db(), task.id).value()->status, TaskStatus::Cancelled);
  for (const auto& start : starts(0)) EXPECT_EQ(start["program"], "claude");
}

TEST_F(TaskCommandsTest, RunsTakeTheirConfigurationsAndEveryPromptCarriesTheEnabledSkills) {
  add_skill("s-review", "review", true, "M");
  add_skill("s-off", "off", false, "never");
  json body = request({"codex", "codex"}, "  List the files  ");
  body["configurations"] = {{{"agent", "codex"}, {"model", "first-model"}},
                            {{"agent", "claude"}, {"model", "other"}},
                            {{"agent", "codex"}, {"model", "second-model"}}};
  body["skillIds"] = {"s-review", "s-off", "s-review"};
  const auto reply = create(body);
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  EXPECT_TRUE(reply.value().contains("agents"));
  AgentTask task = only_task();
  EXPECT_EQ(task.prompt, "List the files");
  ASSERT_EQ(task.runs.size(), 2U);
  EXPECT_EQ(task.runs[0].model, "first-model");
  EXPECT_EQ(task.runs[1].model, "second-model");
  // Each id is bound once, however often it is named.
  EXPECT_EQ(text_of("SELECT CAST(COUNT(*) AS TEXT) FROM capability_bindings WHERE target_id = ?", task.id), "2");

    // The blocks follow the prompt as it was given; only the whole is trimmed.
  const std::string prompt =
      "List the files  \n\n<brindlemoor-skill name=\"review\" version=\"2\">\nM\n</brindlemoor-skill>";
  for (const auto& start : starts(2)) EXPECT_EQ(start["argv"].back(), prompt) << start["argv"].dump();

  body["configurations"] = {{{"agent", "codex"}, {"model", "only-model"}}};
  body["skillIds"] = json::array();
  ASSERT_TRUE(create(body).answer.ok);
  const auto ids = task_ids();
  ASSERT_EQ(ids.size(), 2U);
  const AgentTask second = **load_task_locked(db(), ids[1]);
  EXPECT_EQ(second.runs[0].model, "only-model");
  EXPECT_EQ(second.runs[1].model, "only-model");
}

TEST_F(TaskCommandsTest, AScreenshotIsGivenToEveryRunAsAFileAndAParagraph) {
  const std::string screenshot = "data:image/jpeg;base64,/9j/2Q==";
  json body = request({"claude"}, "  Match the design  ");
  body["browserContext"] = {{"screenshotDataUrl", screenshot}};
  // With the paragraph, a prompt of 19,800 bytes no longer fits.
  json long_body = body;
  long_body["prompt"] = std::string(19800, 'x');
  EXPECT_EQ(create(long_body).value(), invalid_task_request);
  EXPECT_TRUE(task_ids().empty());

  ASSERT_TRUE(create(body).answer.ok);
  const AgentTask task = only_task();
  const auto started = starts();
  ASSERT_EQ(started.size(), 1U);
  EXPECT_EQ(started[0]["argv"].back(),
            "Match the design\n\nBrindlemoor browser context: inspect the supplied browser screenshot alongside the "
            "task details. The validated reference image is available at `.brindlemoor-design-context.jpg` in this "
            "run worktree. Use it only as visual context; do not modify, delete, or commit that temporary file.");
  // The image is the run's for as long as its agent runs.
  const fs::path image = fs::path(reload(task.runs[0]).worktree_path) / ".brindlemoor-design-context.jpg";
  EXPECT_TRUE(eventually([&] { return reload(task.runs[0]).status != AgentRunStatus::Running; }));
  EXPECT_TRUE(wait_for_agent_run_pumps(std::chrono::seconds(60)));
  EXPECT_FALSE(fs::exists(image));
}

TEST_F(TaskCommandsTest, CancellingStopsTheAgentsAndCanBeRepeated) {
  EXPECT_EQ(cancel("abc").value(), invalid_task_request);
  ASSERT_TRUE(create(request({"claude"})).answer.ok);
  const AgentTask task = only_task();
  ASSERT_EQ(reload(task.runs[0]).status, AgentRunStatus::Running);
  std::string upper = task.id;
  std::ranges::transform(upper, upper.begin(), [](char c) { return c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c; });
  EXPECT_EQ(cancel(upper).value(), task_not_found);

  const auto reply = cancel(task.id);
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  EXPECT_TRUE(reply.value().contains("agents"));
  EXPECT_EQ(load_task_locked(db(), task.id).value()->status, TaskStatus::Cancelled);
  EXPECT_EQ(reload(task.runs[0]).status, AgentRunStatus::Cancelled);
  EXPECT_EQ(reload(task.runs[0]).pid, std::nullopt);
  EXPECT_TRUE(eventually([&] { return !terminal_is_live(task.runs[0].id); }));
  EXPECT_TRUE(cancel(task.id).answer.ok);
  // The run's end, once noticed, does not undo the cancellation.
  EXPECT_TRUE(wait_for_agent_run_pumps(std::chrono::seconds(60)));
  EXPECT_EQ(reload(task.runs[0]).status, AgentRunStatus::Cancelled);

  const auto created = blackbox("task.created");
  ASSERT_EQ(created.size(), 1U);
  EXPECT_EQ(created[0]["prompt"], "Wait for input");
  EXPECT_EQ(created[0]["status"], "queued");
  EXPECT_EQ(created[0]["agentCount"], 1);
  const auto cancelled = blackbox("task.cancelled");
  ASSERT_EQ(cancelled.size(), 2U);
  EXPECT_EQ(cancelled[0]["status"], "cancelled");
  EXPECT_EQ(cancelled[0]["taskId"], task.id);
}

}  // namespace
}  // namespace brindlemoor::runs
