#pragma once
// Thread runtimes against the fake agents: a real database, a real
// repository with one worktree per thread where thread creation puts it, and
// an application handle that keeps every update the runtimes announce.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "agents/manifest/agent_manifest.hpp"
#include "fixtures/fake_agents.hpp"
#include "git/git_test_support.hpp"
#include "storage/opening/open_database.hpp"
#include "support/random/uuid.hpp"
#include "support/threads/runtime.hpp"
#include "thread_runtime/services/thread_services.hpp"
#include "threads/store/thread_store.hpp"
#include "threads/thread_test_support.hpp"
#include "workspaces/workspace_test_support.hpp"

namespace brindlemoor::thread_runtime::test {

namespace fs = std::filesystem;
using nlohmann::json;

class RecordingApp : public ipc::AppHandle {
 public:
  explicit RecordingApp(support::Runtime& runtime) : ipc::AppHandle(runtime) {}
  void emit(std::string_view event, std::string_view payload, std::string_view /*label*/) override {
    std::lock_guard lock(mutex_);
    updates_.push_back({std::string(event), json::parse(payload)});
  }
  std::vector<std::pair<std::string, json>> updates() const {
    std::lock_guard lock(mutex_);
    return updates_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, json>> updates_;
};

// Polls every 20 ms for up to 30 seconds.
inline bool eventually(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

inline bool process_gone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The names of this process's threads that belong to thread runtimes: the
// runtimes' own ("thread-…") and the pumps of their children ("…-stdout",
// "…-stderr").
inline std::vector<std::string> runtime_thread_names() {
  std::vector<std::string> names;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name)) continue;
    if (name.starts_with("thread-") || name.ends_with("-stdout") || name.ends_with("-stderr")) names.push_back(name);
  }
  return names;
}

// A reply to the request received last.
inline json reply(json result) {
  return {{"send", {{"jsonrpc", "2.0"}, {"id", "$id"}, {"result", std::move(result)}}}};
}
inline json notify(std::string method, json params) {
  return {{"send", {{"jsonrpc", "2.0"}, {"method", std::move(method)}, {"params", std::move(params)}}}};
}
inline const json receive = {{"receive", true}};
inline const json read_all = {{"readAll", true}};

// `initialize` answered, `initialized` read, and `thread/start` (or
// `thread/resume`) answered with `session`.
inline std::vector<json> handshake(json session = "codex-session-1") {
  return {receive, reply({{"userAgent", "fake"}}), receive, receive, reply({{"thread", {{"id", std::move(session)}}}})};
}

inline std::vector<json> steps(std::vector<json> first, const std::vector<json>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

class ThreadRuntimeTest : public ::testing::Test {
 protected:
  ThreadRuntimeTest() {
    auto opened = storage::open_database(data_);
    EXPECT_TRUE(opened);
    state_->data_dir = std::make_shared<const fs::path>(opened->data_folder);
    state_->database = opened->database;
    workspaces::test::insert_workspace(*state_->database,
                                       workspaces::test::StoredRow(std::string(threads::test::workspace_id))
                                           .with_tabs(threads::test::workspace_tabs()));
    testing::install_fake_agents(bin_, {"codex", "claude", "opencode", "cursor-agent", "droid", "grok", "agy", "omp",
                                        "command-code", "pi", "kilo"});
  }
  ~ThreadRuntimeTest() override { shut_down_thread_runtimes(services_, std::chrono::seconds(30)); }

  storage::DatabaseHandle& database() { return *state_->database; }
  fs::path codex() const { return bin_ / "codex"; }
  // The fake under the agent's program name.
  fs::path program_of(agents::AgentKind kind) const {
    return bin_ / std::string(agents::agent_adapter_manifest_entry(kind).program_name);
  }

  void record(const std::vector<json>& codex_steps, const std::string& name = "recording.json") {
    record_programs({{"codex", codex_steps}}, name);
  }
  // Recordings by program name.
  void record_programs(const json& recordings, const std::string& name = "recording.json") {
    std::ofstream(git_.root() / name) << recordings.dump();
    ::setenv("FAKE_AGENT_RECORDING", (git_.root() / name).c_str(), 1);
  }

  // A thread stored as creation stores it, on a worktree of its own named
  // after its agent.
  threads::WorkspaceThread add_thread(const std::function<void(threads::WorkspaceThread&)>& change = {}) {
    auto thread = threads::test::new_thread(support::new_uuid_text());
    const std::string default_branch = thread.branch_name;
    if (change) change(thread);
    const std::string agent(agents::agent_kind_id(thread.provider));
    thread.worktree_path =
        (data_ / "worktrees" / std::string(threads::test::workspace_id) / thread.id / agent).string();
    if (thread.branch_name == default_branch)
      thread.branch_name = "brindlemoor/" + thread.id.substr(0, 8) + "/" + agent;
    git_.setup(repo_, "git worktree add -q -b '" + thread.branch_name + "' '" + thread.worktree_path + "'");
    auto inserted = threads::insert_workspace_thread(database(), thread);
    EXPECT_TRUE(inserted);
    return thread;
  }

  ThreadRuntimeSender ensure(const threads::WorkspaceThread& thread) {
    auto sender = ensure_thread_runtime(services_, *state_, thread, program_of(thread.provider));
    EXPECT_TRUE(sender);
    return *sender;
  }

  // Starts the runtime and sends one message.
  void send_message(const threads::WorkspaceThread& thread, std::string text = "Fix the build") {
    EXPECT_TRUE(ensure(thread).send(runtime_command::SendMessage{std::move(text), thread.effort, thread.model, {}}));
  }

  threads::WorkspaceThread load(const std::string& id) {
    auto thread = threads::load_workspace_thread(database(), id);
    return thread && *thread ? **thread : threads::WorkspaceThread{};
  }
  std::vector<threads::WorkspaceThreadEvent> events(const std::string& id) {
    auto page = threads::load_workspace_thread_page(*state_, id, std::nullopt, 500);
    return page ? page->events : std::vector<threads::WorkspaceThreadEvent>{};
  }
  std::vector<threads::WorkspaceThreadEvent> events_of(const std::string& id, events::CanonicalEventKind kind) {
    std::vector<threads::WorkspaceThreadEvent> found;
    for (auto& event : events(id)) {
      if (event.kind == kind) found.push_back(std::move(event));
    }
    return found;
  }
  bool has_status(const std::string& id, threads::ThreadStatus status) { return load(id).status == status; }

  std::vector<json> log() const { return testing::read_fake_agent_log(git_.root() / "log.jsonl"); }
  // The messages the fake read, in order.
  std::vector<json> inputs() const {
    std::vector<json> read;
    for (const auto& line : log()) {
      if (line.contains("input")) read.push_back(line["input"]);
    }
    return read;
  }
  std::vector<json> starts() const {
    std::vector<json> started;
    for (const auto& line : log()) {
      if (line.contains("argv")) started.push_back(line);
    }
    return started;
  }

  testing::GitSandbox git_;
  fs::path data_ = git_.folder("data");
  fs::path repo_ = git_.repository("repo");
  fs::path bin_ = git_.folder("fake-bin");
  testing::ScopedEnvironment log_file_{"FAKE_AGENT_LOG", (git_.root() / "log.jsonl").string()};
  testing::ScopedEnvironment recording_{"FAKE_AGENT_RECORDING", std::nullopt};
  // The user's Codex configuration folder, empty unless a test writes to it.
  fs::path codex_home_folder_ = git_.folder("codex-home");
  testing::ScopedEnvironment codex_home_{"CODEX_HOME", codex_home_folder_.string()};
  std::shared_ptr<core::ApplicationState> state_ = std::make_shared<core::ApplicationState>();
  support::Runtime runtime_{2};
  RecordingApp app_{runtime_};
  ThreadServices services_{app_};
};

class CodexThreadTest : public ThreadRuntimeTest {};

// Stands in for the browser broker, which is not built yet.
class RunningBroker : public BrowserBrokerService {
 public:
  bool is_running() const override { return true; }
};

}  // namespace brindlemoor::thread_runtime::test
