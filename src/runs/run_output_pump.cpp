#include "runs/run_output_pump.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "events/run_output_store.hpp"
#include "runs/run_status.hpp"
#include "runs/run_store.hpp"
#include "storage/database.hpp"
#include "support/time_text.hpp"
#include "terminals/terminal_output.hpp"
#include "terminals/terminal_registry.hpp"

namespace brindlemoor::runs {
namespace {

// One wait on the terminal per cycle at most this long.
constexpr std::uint64_t pump_wait_ms = 1000;

// The pumps of this process that have not ended yet; shutdown waits on it.
class RunningPumps {
 public:
  void enter() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void leave() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) idle_.notify_all();
  }
  bool wait_until_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t count_ = 0;
};

// Never destroyed: a pump thread may still leave it while the process exits.
RunningPumps& running_pumps() {
  static auto* const pumps = new RunningPumps;
  return *pumps;
}

// Counts one pump as running for as long as it lives.
class RunningPump {
 public:
  RunningPump() { running_pumps().enter(); }
  RunningPump(const RunningPump&) = delete;
  RunningPump& operator=(const RunningPump&) = delete;
  ~RunningPump() { running_pumps().leave(); }
};

bool is_ended(terminals::TerminalStatus status) { return !terminals::is_live_status(status); }

void follow_agent_run(AgentRunPumpContext context) {
  auto& database = *context.services.database;
  auto& registry = *context.services.terminals;

  std::uint64_t cursor = 0;
  std::optional<std::int32_t> exit_code;
  while (true) {
    const auto slice = terminals::terminal_wait_for_exit_or_output(registry, context.run_id, cursor, pump_wait_ms);
    cursor = slice.offset;
    exit_code = slice.exit_code;
    if (!slice.data.empty()) {
      static_cast<void>(events::append_run_output(database, context.run_id, events::RunOutputStream::Stdout,
                                                  slice.data, support::now_rfc3339()));
    }
    if (is_ended(slice.status)) break;
  }

  if (context.temporary_file) remove_file_ignoring_errors(*context.temporary_file);
  const auto run = load_agent_run(database, context.run_id);
  const bool paused = run && *run && ((*run)->status == AgentRunStatus::Hibernated ||
                                      (*run)->status == AgentRunStatus::Cancelled);
  if (!paused) {
    const bool failed = !exit_code || *exit_code != 0;
    static_cast<void>(finish_agent_run(database, context.run_id,
                                       failed ? AgentRunStatus::Failed : AgentRunStatus::Completed,
                                       exit_code ? std::optional<std::int64_t>(*exit_code) : std::nullopt));
  }
  static_cast<void>(update_task_status_from_runs(database, context.task_id));
  terminals::remove_terminal_session(registry, context.run_id);
}

}  // namespace

void pump_agent_run_output(AgentRunPumpContext context) {
  const RunningPump running;
  follow_agent_run(std::move(context));
}

void start_agent_run_output_pump(AgentRunPumpContext context) {
  // Counted before the thread exists, so that a shutdown right after the
  // launch still waits for it.
  auto running = std::make_shared<RunningPump>();
  std::thread([context = std::move(context), running = std::move(running)]() mutable {
    ::pthread_setname_np(::pthread_self(), std::string(agent_run_pump_thread_name).c_str());
    follow_agent_run(std::move(context));
  }).detach();
}

bool wait_for_agent_run_pumps(std::chrono::milliseconds limit) { return running_pumps().wait_until_idle(limit); }

storage::StorageResult<bool> set_agent_run_needs_input(storage::DatabaseHandle& database, std::string_view run_id,
                                                       bool needs_input) {
  const int flag = needs_input ? 1 : 0;
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  auto changed = db->connection().execute(
      "UPDATE agent_runs SET needs_input = ?, unread = CASE WHEN ? = 1 THEN 1 ELSE unread END WHERE id = ?", flag,
      flag, run_id);
  if (!changed) return std::unexpected(std::move(changed.error()));
  return *changed > 0;
}

void remove_file_ignoring_errors(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace brindlemoor::runs
