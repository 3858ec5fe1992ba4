#include "team_commands/execution/agent_turns.hpp"

#include "agents/mcp/config_file_io.hpp"
#include "runs/output/run_end_signal.hpp"
#include "runs/store/run_status.hpp"
#include "runs/store/stored_runs.hpp"
#include "storage/tables/agent_run_store.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::team_commands {
namespace {

// The run's status text alone: a poll does not read its events and output.
storage::StorageResult<std::optional<std::string>> load_agent_run_status(storage::DatabaseHandle& database,
                                                                         std::string_view agent_run_id) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(std::move(db.error()));
  return storage::agent_run_store::status_text(db->connection(), agent_run_id);
}

bool has_ended(std::string_view status) {
  using runs::AgentRunStatus;
  return status == runs::agent_run_status_text(AgentRunStatus::Completed) ||
         status == runs::agent_run_status_text(AgentRunStatus::Failed) ||
         status == runs::agent_run_status_text(AgentRunStatus::Cancelled);
}

}  // namespace

std::expected<runs::AgentRun, AgentWaitFailure> wait_for_agent_run_end(storage::DatabaseHandle& database,
                                                                       std::string_view agent_run_id,
                                                                       std::chrono::steady_clock::duration limit,
                                                                       std::stop_token stop) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    // Read first: an end stored after the status read still wakes the wait.
    const auto seen = runs::agent_run_ends_announced();
    auto status = load_agent_run_status(database, agent_run_id);
    if (!status) return std::unexpected(AgentWaitFailure::Storage);
    if (!*status) return std::unexpected(AgentWaitFailure::RunGone);
    if (has_ended(**status)) break;
    if (stop.stop_requested()) return std::unexpected(AgentWaitFailure::Stopped);
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(AgentWaitFailure::DeadlinePassed);
    static_cast<void>(runs::wait_for_agent_run_end_after(seen, deadline, stop));
  }
  auto run = runs::load_agent_run(database, agent_run_id);
  if (!run) return std::unexpected(AgentWaitFailure::Storage);
  if (!*run) return std::unexpected(AgentWaitFailure::RunGone);
  return std::move(**run);
}

std::optional<std::string> read_agent_final_output(const std::filesystem::path& data_dir,
                                                   std::string_view agent_run_id) {
  if (!support::parse_uuid(agent_run_id)) return std::nullopt;
  const auto folder =
      agents::open_folder_without_links(std::filesystem::absolute(data_dir) / "agent-sessions" / agent_run_id);
  if (!folder.valid()) return std::nullopt;
  // Opened without following a link and without blocking, then judged by
  // the descriptor: a FIFO at the path never holds the thread.
  auto file = agents::read_file_at(folder.get(), "brindlemoor-final-output.json", max_final_output_bytes);
  if (!file || !*file) return std::nullopt;
  std::string& text = (*file)->content;
  if (!support::is_valid_utf8(text) || support::trim_white_space(text).empty()) return std::nullopt;
  return std::move(text);
}

}  // namespace brindlemoor::team_commands
