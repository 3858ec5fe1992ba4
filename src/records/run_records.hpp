#pragma once
// Tasks, their agent runs and the runs' Kilnmark verifications, as the stores
// read them back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/agent_kind.hpp"
#include "records/event_records.hpp"

namespace brindlemoor::runs {

enum class TaskStatus : std::uint8_t { Queued, Running, Hibernated, Completed, Failed, Cancelled };

enum class AgentRunStatus : std::uint8_t { Queued, Preparing, Running, Hibernated, Completed, Failed, Cancelled };

// Queued, preparing and running: the run waits for, gets or has an agent.
constexpr bool is_live_run_status(AgentRunStatus status) { return status < AgentRunStatus::Hibernated; }
// Completed, failed and cancelled. A hibernated run is neither live nor finished.
constexpr bool is_finished_run_status(AgentRunStatus status) { return status > AgentRunStatus::Hibernated; }

// Shared by a verification as a whole and by each of its checks.
enum class KilnmarkCheckStatus : std::uint8_t { NotRun, Running, Passed, Failed, Stale, Cancelled };

struct KilnmarkCheckResult {
  std::string check_id;
  std::string label;
  std::string command;
  bool required = false;
  KilnmarkCheckStatus status = KilnmarkCheckStatus::NotRun;
  std::optional<std::string> started_at;
  std::optional<std::string> finished_at;
  std::optional<std::int64_t> exit_code;
  std::optional<std::int64_t> duration_ms;
  std::string output;
};

struct KilnmarkVerification {
  std::string run_id;
  KilnmarkCheckStatus status = KilnmarkCheckStatus::NotRun;
  std::string fingerprint;
  std::optional<std::string> started_at;
  std::optional<std::string> finished_at;
  std::vector<KilnmarkCheckResult> checks;
};

struct AgentRun {
  std::string id;
  std::string task_id;
  agents::AgentKind agent = agents::AgentKind::Codex;
  AgentRunStatus status = AgentRunStatus::Queued;
  std::string branch_name;
  std::string worktree_path;
  std::string base_commit;
  std::optional<std::string> applied_at;
  std::optional<std::string> cleaned_at;
  std::optional<std::string> model;
  std::optional<std::string> provider_id;
  std::optional<std::string> effort;
  bool unread = false;
  bool needs_input = false;
  std::optional<std::int64_t> pid;
  std::optional<std::int64_t> exit_code;
  std::optional<std::string> started_at;
  std::optional<std::string> finished_at;
  std::vector<events::RunOutputChunk> output;
  std::vector<events::CanonicalEvent> events;
  std::optional<KilnmarkVerification> verification;
};

struct AgentTask {
  std::string id;
  std::string workspace_id;
  std::optional<std::string> team_run_id;
  std::string prompt;
  TaskStatus status = TaskStatus::Queued;
  std::string created_at;
  std::string updated_at;
  std::vector<AgentRun> runs;  // in the order they were created
};

}  // namespace brindlemoor::runs
