#pragma once
// Team boards and recent team runs as the desktop snapshot lists them, read
// from their tables. A run's plan, work items, messages and frozen team are
// carried as their stored JSON (checked only for their shape) until the
// team-run records read them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/database.hpp"

namespace brindlemoor::workspaces {

struct StoredTeamRun {
  std::optional<std::string> completed_at;
  std::string created_at;
  std::optional<std::string> error;
  std::optional<std::string> final_summary;
  std::string id;
  std::optional<std::string> integration_base_commit;
  std::optional<std::string> integration_worktree_path;
  nlohmann::json orchestrator_messages;  // array
  std::optional<std::string> orchestrator_agent_run_id;
  nlohmann::json plan;  // object, or null before the run has a plan
  std::string prompt;
  std::int64_t revision_round = 0;
  std::string status;   // one of team_run_status_words
  nlohmann::json team;  // the team as it was when the run started
  std::string team_id;
  std::string updated_at;
  nlohmann::json work_items;  // array
  std::string workspace_id;
};

inline constexpr std::array<std::string_view, 12> team_run_status_words{
    "planning",        "awaiting-approval", "executing", "integrating", "synthesizing", "verifying",
    "awaiting-review", "ready-to-apply",    "blocked",   "completed",   "failed",       "cancelled"};

enum class TeamBoardColumn : std::uint8_t { backlog, ready, in_progress, review, done };
enum class TeamBoardItemSource : std::uint8_t { github, brindlemoor };

struct TeamBoardItem {
  std::optional<std::string> assignee;
  std::string body;
  TeamBoardColumn column = TeamBoardColumn::backlog;
  std::optional<std::string> github_updated_at;
  std::string id;
  std::optional<std::int64_t> issue_number;
  std::vector<std::string> labels;
  bool pending_sync = false;
  std::optional<std::string> repository;
  std::optional<std::string> run_id;
  TeamBoardItemSource source = TeamBoardItemSource::github;
  std::string team_id;
  std::string title;
  std::optional<std::string> url;
};

struct TeamBoardSnapshot {
  std::optional<std::string> error;  // the last sync failure
  std::vector<TeamBoardItem> items;
  std::optional<std::string> last_synced_at;
  bool syncing = false;
  std::string team_id;
};

// All under the caller's lock.

// None when no row has the id; a JSON column of the wrong shape or an unknown
// status word is DataInvalid.
storage::StorageResult<std::optional<StoredTeamRun>> load_stored_team_run(storage::Connection& connection,
                                                                          std::string_view id);
// The same under the handle's lock.
storage::StorageResult<std::optional<StoredTeamRun>> load_stored_team_run(storage::DatabaseHandle& handle,
                                                                          std::string_view id);

// The team's items in the order they were added, and its sync state (none
// yet: never synced, not syncing, no error).
storage::StorageResult<TeamBoardSnapshot> load_team_board_items(storage::Connection& connection,
                                                                std::string_view team_id);

// Declared key order in a nlohmann::ordered_json; optional values are null.
template <class Json>
Json write_stored_team_run(const StoredTeamRun& run);
template <class Json>
Json write_team_board(const TeamBoardSnapshot& board);

}  // namespace brindlemoor::workspaces
