#include "runs/launch/run_launch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "agent_run_test_support.hpp"
#include "events/run_output_store.hpp"
#include "fixtures/dying_git.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "runs/launch/run_files.hpp"
#include "runs/launch/run_start_failure.hpp"
#include "runs/store/run_status.hpp"
#include "storage/secrets/credentials.hpp"
#include "storage/space_and_recovery/creation_journal.hpp"
#include "support/random/uuid.hpp"

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;
using agents::AgentKind;
using nlohmann::json;

constexpr std::string_view waiting_prompt = "Wait for input";
constexpr std::string_view failing_prompt = "Exit with a failure";

TEST(RunWorktreePathTest, NamesFollowTheTaskTheAgentAndTheRun) {
  const fs::path data = "/data";
  const std::string task = "1a2b3c4d-0000-4000-8000-000000000001";
  const std::string run = "9f8e7d6c-0000-4000-8000-000000000002";
  const auto claude = resolve_run_worktree_path("W", task, agent_folder_name(AgentKind::Claude), data, run);
  ASSERT_TRUE(claude);
  EXPECT_EQ(claude->branch, "brindlemoor/1a2b3c4d/claude-9f8e7d6c");
  EXPECT_EQ(claude->path, data / "worktrees" / "W" / task / "claude-9f8e7d6c");
  EXPECT_TRUE(claude->base_commit.empty());

  const std::pair<AgentKind, std::string_view> folders[] = {
      {AgentKind::GrokBuild, "grokbuild"},  {AgentKind::DeepseekHarness, "deepseekharness"},
      {AgentKind::CommandCode, "commandcode"}, {AgentKind::Antigravity, "antigravity"},
      {AgentKind::Cursor, "cursor"},        {AgentKind::Codex, "codex"}};
  for (const auto& [kind, name] : folders) EXPECT_EQ(agent_folder_name(kind), name);
  EXPECT_EQ(resolve_run_worktree_path("W", task, "grokbuild", data, run)->branch,
            "brindlemoor/1a2b3c4d/grokbuild-9f8e7d6c");
  // A thread's own worktree: the thread stands in the task's place, no run suffix.
  const auto thread = resolve_run_worktree_path("W", task, "command-code", data, std::nullopt);
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->branch, "brindlemoor/1a2b3c4d/command-code");
  EXPECT_EQ(thread->path, data / "worktrees" / "W" / task / "command-code");

  const std::tuple<std::string_view, std::string_view, std::string_view> refused[] = {
      {"", task, "claude"}, {"W", "", "claude"}, {"W", task, ""}, {"a/b", task, "claude"},
      {"W", "t\\1", "claude"}, {"W", task, "cl/aude"}};
  for (const auto& [workspace, task_id, folder] : refused) {
    EXPECT_EQ(resolve_run_worktree_path(workspace, task_id, folder, data, run).error(),
              AgentLaunchError::worktree_failed)
        << workspace << " " << task_id << " " << folder;
  }
}

AgentLaunchOptions image_options(std::string bytes) {
  AgentLaunchOptions options;
  options.design_context_image = std::move(bytes);
  return options;
}

AgentLaunchOptions schema_options(json schema) {
  AgentLaunchOptions options;
  options.output_schema = std::move(schema);
  return options;
}

AgentLaunchOptions resume_options() {
  AgentLaunchOptions options;
  options.resume = true;
  return options;
}

class RunLaunchTest : public test::AgentRunsTest {
 protected:
  RunLaunchTest() {
    workspace.id = "w";
    workspace.path = repo.string();
  }

  std::expected<void, AgentLaunchError> launch(const AgentTask& task, const AgentRun& run,
                                               std::string_view prompt, const AgentLaunchOptions& options = {}) {
    return prepare_and_launch_agent_run(*state, task, run, workspace, prompt, options);
  }

  AgentRun wait_for_status(const AgentRun& run, AgentRunStatus status) {
    EXPECT_TRUE(eventually([&] { return reload(run).status == status; }))
        << "still " << agent_run_status_text(reload(run).status);
    return reload(run);
  }

  std::string head() const { return sandbox.setup(repo, "git rev-parse HEAD"); }
  std::string run_branches() const { return sandbox.setup(repo, "git branch --list 'brindlemoor/*'"); }

  // Every value of every table as text, for looking for what must never be stored.
  std::string stored_texts() {
    auto locked = storage::lock_database(db());
    auto& connection = locked->connection();
    auto tables = connection.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
    std::string all;
    const auto table_names = tables->texts();
    for (const auto& table : *table_names) {
      auto columns = connection.prepare("SELECT name FROM pragma_table_info(?)");
      EXPECT_TRUE(columns->bind_all(table));
      const auto column_names = columns->texts();
      for (const auto& column : *column_names) {
        auto values = connection.prepare("SELECT CAST(\"" + column + "\" AS TEXT) FROM \"" + table + "\" WHERE \"" +
                                         column + "\" IS NOT NULL");
        const auto texts = values->texts();
        for (const auto& value : *texts) all += value + "\n";
      }
    }
    return all;
  }

  workspaces::WorkspaceSummary workspace;
  testing::ScopedEnvironment child_session{"CLAUDE_CODE_CHILD_SESSION", "parent-session"};
};

TEST_F(RunLaunchTest, AFreshClaudeRunStartsHiddenOnItsOwnWorktreeAndBranch) {
  const AgentTask task = new_task();
  const AgentRun run = new_run(task, AgentKind::Claude);
  const std::string base = head();
  ASSERT_TRUE(launch(task, run, waiting_prompt));

  const std::string folder = "claude-" + run.id.substr(0, 8);
  const fs::path worktree = dir / "worktrees" / "w" / task.id / folder;
  const AgentRun running = reload(run);
  EXPECT_EQ(running.status, AgentRunStatus::Running);
  EXPECT_EQ(running.branch_name, "brindlemoor/" + task.id.substr(0, 8) + "/" + folder);
  EXPECT_EQ(running.worktree_path, worktree.string());
  EXPECT_EQ(running.base_commit, base);
  EXPECT_TRUE(running.pid.has_value());
  EXPECT_TRUE(running.started_at.has_value());
  // "+": checked out in a worktree of its own.
  EXPECT_EQ(run_branches(), "+ " + running.branch_name);
  EXPECT_TRUE(fs::is_directory(dir / "agent-sessions" / run.id));

  const auto started = starts();
  ASSERT_EQ(started.size(), 1U);
  EXPECT_EQ(started[0]["cwd"], fs::canonical(worktree).string());
  const json& argv = started[0]["argv"];
  ASSERT_GE(argv.size(), 13U);
  EXPECT_EQ(json(std::vector<json>(argv.begin(), argv.begin() + 10)),
            json({"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
                  "--permission-mode", "acceptEdits", "--session-id", run.id, "--mcp-config"}));
  EXPECT_EQ(json(std::vector<json>(argv.end() - 2, argv.end())), json({"--", waiting_prompt}));
  const json servers = json::parse(argv[10].get<std::string>());
  EXPECT_TRUE(servers["mcpServers"].contains("brindlemoor_browser")) << servers.dump();
  const json& env = started[0]["env"];
  EXPECT_EQ(env["TERM"], "xterm-256color");
  EXPECT_EQ(env["COLORTERM"], "truecolor");
  EXPECT_EQ(env["BRINDLEMOOR_BROWSER_ROOT"], worktree.string());
  EXPECT_EQ(env["BRINDLEMOOR_BROWSER_SESSION"], run.id);
  EXPECT_EQ(env["BRINDLEMOOR_BROWSER_STATE_FILE"], (dir / "browser-broker.json").string());
  EXPECT_FALSE(env.contains("CLAUDE_CODE_CHILD_SESSION"));
  EXPECT_TRUE(started[0]["terminal"].is_object());

  const auto events = blackbox("agent.run.started");
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0]["status"], "running");
  EXPECT_EQ(events[0]["agent"], "claude");
  EXPECT_TRUE(events[0]["model"].is_null());
  EXPECT_EQ(events[0]["runId"], run.id);
  EXPECT_EQ(events[0]["taskId"], task.id);
}

TEST_F(RunLaunchTest, ATaskIsAtWorkFromItsRunsFirstStepOn) {
  const AgentTask task = new_task();
  const AgentRun run = new_run(task, AgentKind::Claude);
  // The task's status as the run steps into "running", before the program's start rolls it up.
  sql("CREATE TABLE seen (run_id TEXT, status TEXT)");
  sql("CREATE TRIGGER seen_at_start BEFORE UPDATE OF status ON agent_runs WHEN NEW.status = 'running' "
      "BEGIN INSERT INTO seen SELECT NEW.id, status FROM tasks WHERE id = NEW.task_id; END");
  ASSERT_TRUE(launch(task, run, waiting_prompt));
  EXPECT_EQ(text_of("SELECT status FROM seen WHERE run_id = ?", run.id), "running");
  EXPECT_EQ(load_task_locked(db(), task.id).value()->status, TaskStatus::Running);
}

TEST_F(RunLaunchTest, AGrokRunsFolderAndBranchSayGrokbuild) {
  const AgentTask task = new_task();
  const AgentRun run = new_run(task, AgentKind::GrokBuild);
  ASSERT_TRUE(launch(task, run, "Tidy the imports"));
  const AgentRun launched = reload(run);
  EXPECT_EQ(fs::path(launched.worktree_path).filename(), "grokbuild-" + run.id.substr(0, 8));
  EXPECT_EQ(launched.branch_name, "brindlemoor/" + task.id.substr(0, 8) + "/grokbuild-" + run.id.substr(0, 8));
}

TEST_F(RunLaunchTest, TheRecordedClaudeSuccessCompletesTheRunAndItsTask) {
  const AgentTask task = new_task();
  const AgentRun run = new_run(task, AgentKind::Claude);
  ASSERT_TRUE(launch(task, run, "List the files"));
  const AgentRun done = wait_for_status(run, AgentRunStatus::Completed);
  EXPECT_EQ(done.exit_code, 0);
  EXPECT_EQ(done.pid, std::nullopt);
  std::string output;
  for (const auto& chunk : done.output) output += chunk.text;
  std::ifstream recorded(testing::fake_agent_script().parent_path() / "claude" / "stream.jsonl");
  for (std::string line; std::getline(recorded, line);) {
    EXPECT_NE(output.find(line), std::string::npos) << line;
  }
  // The task rolls up just after its run has finished.
  EXPECT_TRUE(eventually([&] { return load_task_locked(db(), task.id).value()->status == TaskStatus::Completed; }));
}

TEST_F(RunLaunchTest, AnAgentThatExitsWithOneFailsTheRun) {
  const AgentTask task = new_task();
  const AgentRun run = new_run(task, AgentKind::Claude);
  ASSERT_TRUE(launch(task, run, failing_prompt));
  const AgentRun failed = wait_for_status(run, AgentRunStatus::Failed);
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.cleaned_at, std::nullopt);
  EXPECT_TRUE(fs::is_directory(failed.worktree_path));
  EXPECT_TRUE(eventually([&] { return load_task_locked(db(), task.id).value()->status == TaskStatus::Failed; }));
}

TEST_F(RunLaunchTest, CodexTakesTheOutputSchemaArgumentsOnlyWhenGivenASchema) {
  const AgentTask task = new_task();
  const AgentRun plain = new_run(task, AgentKind::Codex);
  const AgentRun team = new_run(task, AgentKind::Codex);
  ASSERT_TRUE(launch(task, plain, "List the files"));
  ASSERT_TRUE(launch(task, team, "List the files", schema_options(json{{"type", "object"}})));
  // The recorded run ends with a provider error, which fails it.
  EXPECT_EQ(wait_for_status(plain, AgentRunStatus::Failed).exit_code, 0);
  wait_for_status(team, AgentRunStatus::Failed);

  const auto started = starts(2);
  ASSERT_EQ(started.size(), 2U);
  for (const auto& start : started) {
    const auto args = start["argv"].get<std::vector<std::string>>();
    const bool is_team = std::ranges::find(args, "--output-schema") != args.end();
    ASSERT_EQ(args.back(), "List the files");
    if (!is_team) continue;
    const fs::path session = dir / "agent-sessions" / team.id;
    EXPECT_EQ(std::vector<std::string>(args.end() - 6, args.end() - 2),
              (std::vector<std::string>{"--output-schema", (session / "brindlemoor-output-schema.json").string(),
                                        "--output-last-message",
                                        (session / "brindlemoor-final-output.json").string()}));
  }
  EXPECT_EQ(std::ranges::count_if(started, [](const json& start) {
              const auto args = start["argv"].get<std::vector<std::string>>();
              return std::ranges::find(args, "--output-last-message") != args.end();
            }),
            1);
}

// The fake codex refuses two approval flags at once (exit code 2), as the
// real one does. The agent also works in its worktree whatever folder this
// process names as its own.
TEST_F(RunLaunchTest, AFullAccessCodexRunStartsInItsWorktreeWithOneApprovalFlag) {
  const testing::ScopedEnvironment pwd("PWD", repo.string());
  const AgentTask task = new_task();
  const AgentRun run = new_run(task, AgentKind::Codex);
  AgentLaunchOptions options;
  options.full_access = true;
  ASSERT_TRUE(launch(task, run, "List the files", options));
  // The recorded run ends with a provider error, which fails it; a refused start would exit with 2.
  const AgentRun ended = wait_for_status(run, AgentRunStatus::Failed);
  EXPECT_EQ(ended.exit_code, 0);

  const auto started = starts(1);
  ASSERT_EQ(started.size(), 1U);
  const auto args = started[0]["argv"].get<std::vector<std::string>>();
  EXPECT_EQ(std::ranges::count(args, "--dangerously-bypass-approvals-and-sandbox"), 1);
  EXPECT_EQ(std::ranges::count(args, "--approve-for-me"), 0);
  const std::string worktree = fs::canonical(ended.worktree_path).string();
  EXPECT_EQ(started[0]["cwd"], worktree);
  EXPECT_EQ(started[0]["env"].value("PWD", ""), worktree);
}

TEST_F(RunLaunchTest, ACursorRunsConfigurationIsGoneBeforeTheRunReadsFinished) {
  const AgentTask task = new_task();
  const AgentRun run = new_run(task, AgentKind::Cursor);
  ASSERT_TRUE(launch(task, run, "List the files"));
  const fs::path worktree = reload(run).worktree_path;
  ASSERT_TRUE(eventually([&] {
    const AgentRun now = reload(run);
    if (now.status == AgentRunStatus::Running) return false;
    // Finished: whatever the launch wrote into the worktree must be back as it was.
    EXPECT_FALSE(fs::exists(worktree / ".cursor" / "mcp.json"));
    EXPECT_FALSE(fs::exists(worktree / ".cursor"));
    return true;
  }));
  EXPECT_EQ(starts()[0]["program"], "cursor-agent");
}

TEST_F(RunLaunchTest, ARunCancelledBeforeItsWorktreeWasMarkedStaysCancelledAndLeavesNothing) {
  const AgentTask task = new_task();
  const AgentRun run = new_run(task, AgentKind::Claude);
  execute("UPDATE agent_runs SET status = 'cancelled' WHERE id = ?", run.id);
  EXPECT_EQ(launch(task, run, waiting_prompt).error(), AgentLaunchError::storage_failed);
  EXPECT_EQ(reload(run).status, AgentRunStatus::Cancelled);
  EXPECT_EQ(reload(run).worktree_path, "");
  EXPECT_FALSE(fs::exists(dir / "worktrees" / "w" / task.id / ("claude-" + run.id.substr(0, 8))));
  EXPECT_EQ(run_branches(), "");
  EXPECT_TRUE(starts(0).empty());
}

TEST_F(RunLaunchTest, AFailedPreparingWriteRemovesTheWorktreeAndBranchItMade) {
  const AgentTask task = new_task();
  const AgentRun run = new_run(task, AgentKind::Claude);
  // The write of "preparing" fails as a storage error.
  sql("CREATE TRIGGER refuse_preparing BEFORE UPDATE OF status ON agent_runs WHEN NEW.status = 'preparing' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(launch(task, run, waiting_prompt).error(), AgentLaunchError::storage_failed);
  EXPECT_EQ(reload(run).status, AgentRunStatus::Queued);
  EXPECT_FALSE(fs::exists(dir / "worktrees" / "w" / task.id / ("claude-" + run.id.substr(0, 8))));
  EXPECT_EQ(run_branches(), "");
}

// Git cut short while it adds the run's worktree, as a kill would cut it.
TEST_F(RunLaunchTest, AWorktreeAddCutShortLeavesNoWorktreeBranchOrJournalRow) {
  for (const std::string moment : {"branch", "locked", "added"}) {
    const AgentTask task = new_task();
    const AgentRun run = new_run(task, AgentKind::Claude);
    {
      const testing::DyingGit dying(moment);
      EXPECT_EQ(launch(task, run, waiting_prompt).error(), AgentLaunchError::worktree_failed) << moment;
    }
    EXPECT_FALSE(fs::exists(dir / "worktrees" / "w" / task.id)) << moment;
    EXPECT_EQ(run_branches(), "") << moment;
    const auto journal = storage::list_creations(db());
    ASSERT_TRUE(journal);
    EXPECT_TRUE(journal->empty()) << moment;
    EXPECT_TRUE(starts(0).empty()) << moment;
  }
}

TEST_F(RunLaunchTest, AnImageThatCannotBeCreatedFailsTheLaunchAndTakesEverythingBack) {
  sandbox.setup(repo, "printf 'old' > .brindlemoor-design-context.jpg && git add . && git commit -qm image");
  const AgentTask task = new_task();
  const AgentRun run = new_run(task, AgentKind::Claude);
  const std::string image("\xFF\xD8 picture \xFF\xD9", 12);
  EXPECT_EQ(launch(task, run, waiting_prompt, image_options(image)).error(),
            AgentLaunchError::process_failed);

  const AgentRun failed = reload(run);
  EXPECT_EQ(failed.status, AgentRunStatus::Failed);
  EXPECT_EQ(failed.pid, std::nullopt);
  EXPECT_EQ(failed.exit_code, std::nullopt);
  EXPECT_TRUE(failed.cleaned_at.has_value());
  ASSERT_FALSE(failed.output.empty());
  EXPECT_EQ(failed.output.back().stream, events::RunOutputStream::System);
  EXPECT_EQ(failed.output.back().text,
            "Brindlemoor could not start the agent (stage: design-context; code: write-failed).");
  EXPECT_FALSE(fs::exists(failed.worktree_path));
  EXPECT_EQ(run_branches(), "");
  // The file that was there already is the repository's own, not this launch's.
  EXPECT_EQ(testing::read_file(repo / ".brindlemoor-design-context.jpg"), "old");
  EXPECT_TRUE(starts(0).empty());

  const auto events = blackbox("agent.run.failed");
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0]["status"], "failed");
  EXPECT_EQ(events[0]["failureStage"], "design-context");
  EXPECT_EQ(events[0]["failureCode"], "write-failed");
  EXPECT_EQ(load_task_locked(db(), task.id).value()->status, TaskStatus::Failed);
}

// A start that fails once the run's row names its worktree has the journal
// take the worktree back, and nothing else does: one removal, one deletion
// of the branch it made, no journal row left. A branch of the run's name
// that was there before the launch is not the launch's to delete.
TEST_F(RunLaunchTest, AFailedStartTakesBackItsWorktreeOnceAndNoBranchItDidNotMake) {
  const AgentTask task = new_task();
  const AgentRun run = new_run(task, AgentKind::Claude);
  // The sandbox's Git, which logs what it is asked, ahead of the agents' search path.
  const testing::ScopedEnvironment logged_git{"PATH", (sandbox.root() / "bin").string() + ":" + std::getenv("PATH")};
  sandbox.clear_runs();
  EXPECT_EQ(launch(task, run, waiting_prompt, image_options("")).error(), AgentLaunchError::invalid_request);
  const auto ran = [&](std::string_view prefix) {
    return std::ranges::count_if(sandbox.runs(), [&](const std::string& line) { return line.starts_with(prefix); });
  };
  EXPECT_EQ(ran("worktree remove"), 1);
  EXPECT_EQ(ran("branch -D"), 1);
  const AgentRun failed = reload(run);
  EXPECT_FALSE(failed.worktree_path.empty());
  EXPECT_FALSE(fs::exists(failed.worktree_path));
  EXPECT_TRUE(failed.cleaned_at.has_value());
  EXPECT_EQ(run_branches(), "");
  EXPECT_TRUE(storage::list_creations(db())->empty());

  const AgentRun taken = new_run(task, AgentKind::Claude);
  const auto plan = resolve_run_worktree_path("w", task.id, agent_folder_name(AgentKind::Claude), dir.path(), taken.id);
  ASSERT_TRUE(plan);
  sandbox.setup(repo, "git branch " + plan->branch);
  EXPECT_EQ(launch(task, taken, waiting_prompt).error(), AgentLaunchError::worktree_failed);
  EXPECT_EQ(run_branches(), "  " + plan->branch);
  EXPECT_FALSE(fs::exists(plan->path));
  EXPECT_TRUE(storage::list_creations(db())->empty());
}

TEST_F(RunLaunchTest, AnImageIsNeverWrittenThroughALinkAndAnEmptyOneIsRefused) {
  const AgentTask task = new_task();
  const AgentRun linked = new_run(task, AgentKind::Claude);
  const AgentRun empty = new_run(task, AgentKind::Claude);
  const fs::path target = dir / "outside.jpg";
  sandbox.setup(repo, "ln -s '" + target.string() + "' .brindlemoor-design-context.jpg && git add . && "
                      "git commit -qm link");
  EXPECT_EQ(launch(task, linked, waiting_prompt, image_options("\xFF\xD8\xFF\xD9")).error(),
            AgentLaunchError::process_failed);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(launch(task, empty, waiting_prompt, image_options("")).error(),
            AgentLaunchError::invalid_request);
  EXPECT_EQ(reload(empty).output.back().text,
            "Brindlemoor could not start the agent (stage: design-context; code: write-failed).");
}

TEST_F(RunLaunchTest, AWrittenImageIsInTheWorktreeUntilTheRunEnds) {
  const AgentTask task = new_task();
  const AgentRun run = new_run(task, AgentKind::Claude);
  const std::string image("\xFF\xD8 picture \xFF\xD9", 12);
  ASSERT_TRUE(launch(task, run, waiting_prompt, image_options(image)));
  const fs::path file = fs::path(reload(run).worktree_path) / ".brindlemoor-design-context.jpg";
  EXPECT_EQ(testing::read_file(file), image);
  ASSERT_TRUE(terminals::stop_terminal_session(*state->terminals, run.id));
  wait_for_status(run, AgentRunStatus::Failed);
  EXPECT_TRUE(eventually([&] { return !fs::exists(file); }));
}

// The agent is found but cannot be executed: its terminal fails to start,
// and the run fails with the reason stored, its terminal taken out.
TEST_F(RunLaunchTest, AnAgentThatCannotBeExecutedFailsTheRunAtItsTerminalStart) {
  fs::remove(bin / "claude");
  { std::ofstream(bin / "claude") << "neither a script nor a program\n"; }
  fs::permissions(bin / "claude", fs::perms::owner_all);
  const AgentTask task = new_task();
  const AgentRun run = new_run(task, AgentKind::Claude);
  EXPECT_EQ(launch(task, run, waiting_prompt).error(), AgentLaunchError::process_failed);

  const AgentRun failed = reload(run);
  EXPECT_EQ(failed.status, AgentRunStatus::Failed);
  ASSERT_FALSE(failed.output.empty());
  EXPECT_EQ(failed.output.back().text,
            "Brindlemoor could not start the agent (stage: terminal-start; code: operation-failed).");
  EXPECT_FALSE(state->terminals->find(run.id));
  EXPECT_EQ(blackbox("agent.run.failed").at(0)["failureStage"], "terminal-start");
}

TEST_F(RunLaunchTest, TheFailureLineNamesEveryStageAndCode) {
  const std::pair<AgentRunStartFailureKind, std::string_view> lines[] = {
      {agent_run_terminal_failure_kind("TERMINAL_NOT_FOUND"), "stage: terminal-start; code: unavailable"},
      {start_failure::missing_pid, "stage: terminal-start; code: missing-pid"},
      {start_failure::monitor_start, "stage: monitor-start; code: thread-start-failed"},
      {start_failure::opencode_isolation, "stage: opencode-isolation; code: profile-isolation-failed"},
      {start_failure::transition_rejected, "stage: storage-start; code: transition-rejected"},
      {start_failure::missing_executable, "stage: command-resolution; code: missing-executable"},
  };
  for (const auto& [failure, words] : lines) {
    EXPECT_EQ(agent_run_start_failure_text(failure), "Brindlemoor could not start the agent (" + std::string(words) + ").");
  }

  // A terminal that vanished while starting: the failure report of a re-launch keeps the worktree.
  const AgentTask task = new_task();
  const AgentRun run = new_run(task, AgentKind::Opencode);
  execute("UPDATE agent_runs SET worktree_path = ?, status = 'hibernated' WHERE id = ?", repo.string(), run.id);
  fs::create_directories(dir / "opencode-runs" / run.id);
  fail_agent_run_start(*state, task.id, reload(run), agent_run_terminal_failure_kind("TERMINAL_NOT_FOUND"),
                       RunStartCleanup{});
  const AgentRun failed = reload(run);
  EXPECT_EQ(failed.status, AgentRunStatus::Failed);
  EXPECT_EQ(failed.output.back().text, "Brindlemoor could not start the agent (stage: terminal-start; code: unavailable).");
  EXPECT_EQ(failed.cleaned_at, std::nullopt);
  EXPECT_TRUE(fs::is_directory(repo));
  // A resumed OpenCode run keeps its folders.
  EXPECT_TRUE(fs::is_directory(dir / "opencode-runs" / run.id));
  EXPECT_EQ(blackbox("agent.run.failed").at(0)["failureCode"], "unavailable");
}

TEST_F(RunLaunchTest, AResumeThatTheProviderCannotContinueStartsANewSessionWithTheContext) {
  const AgentTask task = new_task();
  const AgentRun run = new_run(task, AgentKind::Claude);
  ASSERT_TRUE(launch(task, run, failing_prompt));
  wait_for_status(run, AgentRunStatus::Failed);
  // The first run's supervision is over before the run is launched again.
  ASSERT_TRUE(wait_for_agent_run_pumps(std::chrono::seconds(60)));
  ASSERT_TRUE(events::append_run_output(db(), run.id, events::RunOutputStream::Stdout,
                                        "Error: NO CONVERSATION FOUND with session ID " + run.id + "\n",
                                        "2024-05-01T00:00:00.000Z"));

  // The caller reopens the failed run before it launches it again.
  execute("UPDATE agent_runs SET status = 'hibernated' WHERE id = ?", run.id);
  ASSERT_TRUE(launch(task, reload(run), waiting_prompt, resume_options()));
  const std::string stored = testing::read_file(dir / "agent-sessions" / run.id / "provider-session-id");
  const auto uuid = support::parse_uuid(stored);
  ASSERT_TRUE(uuid && uuid->version() == 4 && uuid->has_rfc4122_variant()) << stored;
  EXPECT_EQ(stored, support::to_string(*uuid));
  EXPECT_NE(stored, run.id);

  const auto started = starts(2);
  ASSERT_EQ(started.size(), 2U);
  const auto args = started[1]["argv"].get<std::vector<std::string>>();
  ASSERT_GE(args.size(), 10U);
  EXPECT_EQ(args[7], "--session-id");
  EXPECT_EQ(args[8], stored);
  EXPECT_TRUE(args.back().starts_with("Continue the same Brindlemoor task using the preserved worktree.\n\n"
                                      "Original task:\nFix the bug"))
      << args.back();
  EXPECT_TRUE(args.back().ends_with("New instruction:\nWait for input")) << args.back();
  // The fake waits only for the bare prompt, so the resumed run prints its
  // transcript and ends: it must end completed, not failed.
  wait_for_status(run, AgentRunStatus::Completed);
}

TEST_F(RunLaunchTest, AResumeOfACompletedRunContinuesTheStoredSession) {
  const AgentTask task = new_task();
  const AgentRun run = new_run(task, AgentKind::Claude);
  ASSERT_TRUE(launch(task, run, "List the files"));
  wait_for_status(run, AgentRunStatus::Completed);
  ASSERT_TRUE(wait_for_agent_run_pumps(std::chrono::seconds(60)));
  const std::string session = "5f1c2a9e-0d7b-4c55-9a61-3a2f0c7e1b11";
  std::ofstream(dir / "agent-sessions" / run.id / "provider-session-id") << "  " << session << "\n";
  // Words that would read as a failed resume do not count for a completed run.
  ASSERT_TRUE(events::append_run_output(db(), run.id, events::RunOutputStream::Stdout, "no conversation found",
                                        "2024-05-01T00:00:00.000Z"));
  // The caller reopens the run before it launches it again: the launch moves
  // only a queued, preparing or hibernated run to "running".
  execute("UPDATE agent_runs SET status = 'hibernated' WHERE id = ?", run.id);
  AgentRun resumed = reload(run);
  resumed.status = AgentRunStatus::Completed;
  ASSERT_TRUE(launch(task, resumed, waiting_prompt, resume_options()));
  // The task its end had completed is at work again.
  EXPECT_EQ(load_task_locked(db(), task.id).value()->status, TaskStatus::Running);
  const auto args = starts(2)[1]["argv"].get<std::vector<std::string>>();
  EXPECT_EQ(args[7], "--resume");
  EXPECT_EQ(args[8], session);
  EXPECT_EQ(args.back(), waiting_prompt);
}

TEST_F(RunLaunchTest, ProviderSessionFilesThatHoldNoUuidLeaveTheRunIdInCharge) {
  testing::TempDir session;
  EXPECT_EQ(read_provider_session_id(session.path()), std::nullopt);
  std::ofstream(session / "provider-session-id") << "not a uuid";
  EXPECT_EQ(read_provider_session_id(session.path()), std::nullopt);
  ASSERT_TRUE(write_provider_session_id(session.path(), "0f8fad5b-d9cb-469f-a165-70867728950e"));
  EXPECT_EQ(read_provider_session_id(session.path()), "0f8fad5b-d9cb-469f-a165-70867728950e");
}

TEST_F(RunLaunchTest, SecretsReachTheAgentAndNothingElse) {
  const testing::ScopedEnvironment store("BRINDLEMOOR_CREDENTIAL_STORE", "file");
  const std::string auth_marker = "auth-marker-7c41";
  const std::string bearer_marker = "bearer-marker-93ad";
  const testing::ScopedEnvironment auth("OPENCODE_AUTH_CONTENT", R"({"provider":{"key":")" + auth_marker + R"("}})");
  const std::string connection = "0f8fad5b-d9cb-469f-a165-70867728950e";
  auto vault = platform::open_credential_vault(dir.path());
  ASSERT_TRUE(vault);
  ASSERT_TRUE(storage::write_credential_string(**vault, connection, bearer_marker));

  const AgentTask task = new_task();
  execute("INSERT INTO plugin_connections (id, plugin_id, name, transport, configuration_json, connected, enabled, "
          "tool_policy, created_at, updated_at) VALUES (?, 'tracker', 'Tracker', 'stdio', "
          "'{\"authMode\":\"bearer\",\"command\":\"tracker-mcp\"}', 1, 1, 'ask', '2024-05-01T00:00:00Z', "
          "'2024-05-01T00:00:00Z')",
          connection);
  execute("INSERT INTO capability_selections (target_kind, target_id, updated_at) VALUES ('task', ?, "
          "'2024-05-01T00:00:00Z')",
          task.id);
  execute("INSERT INTO capability_bindings (id, capability_kind, capability_id, target_kind, target_id, mode, "
          "enabled, created_at) VALUES ('b1', 'plugin', ?, 'task', ?, 'explicit', 1, '2024-05-01T00:00:00Z')",
          connection, task.id);

  const AgentRun opencode = new_run(task, AgentKind::Opencode);
  const AgentRun claude = new_run(task, AgentKind::Claude);
  ASSERT_TRUE(launch(task, opencode, "List the files"));
  ASSERT_TRUE(launch(task, claude, "List the files"));
  // What the runs print and how they end is not the point here.
  ASSERT_TRUE(eventually([&] { return reload(opencode).status != AgentRunStatus::Running; }));
  ASSERT_TRUE(eventually([&] { return reload(claude).status != AgentRunStatus::Running; }));
  ASSERT_TRUE(wait_for_agent_run_pumps(std::chrono::seconds(60)));

  const auto started = starts(2);
  ASSERT_EQ(started.size(), 2U);
  const std::string bearer_variable = "BRINDLEMOOR_MCP_BEARER_0F8FAD5B_D9CB_469F_A165_70867728950E";
  for (const auto& start : started) {
    EXPECT_EQ(start["env"][bearer_variable], bearer_marker) << start["program"];
    if (start["program"] == "opencode") {
      EXPECT_NE(start["env"]["OPENCODE_AUTH_CONTENT"].get<std::string>().find(auth_marker), std::string::npos);
    }
  }
  const std::string stored = stored_texts();
  EXPECT_EQ(stored.find(auth_marker), std::string::npos);
  EXPECT_EQ(stored.find(bearer_marker), std::string::npos);
  for (const auto& snapshot : terminals::list_terminal_snapshots(*state->terminals)) {
    EXPECT_EQ(snapshot.output.find(bearer_marker), std::string::npos);
  }
}

}  // namespace
}  // namespace brindlemoor::runs
