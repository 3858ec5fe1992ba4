#include "workspaces/snapshot/desktop_snapshot.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "events/blackbox_rows.hpp"
#include "storage/engine/read_transaction.hpp"
#include "storage/engine/row_fingerprint.hpp"
#include "storage/preferences/load_runtime_preferences.hpp"
#include "storage/tables/runtime_meta.hpp"
#include "storage/tables/team_run_store.hpp"
#include "storage/tables/workspace_store.hpp"
#include "support/text/time_text.hpp"
#include "teams/stored_team_runs.hpp"
#include "teams/team_store.hpp"
#include "workspaces/records/project_store.hpp"
#include "workspaces/records/stored_order.hpp"
#include "workspaces/records/stored_workspace.hpp"
#include "workspaces/records/workspace_errors.hpp"
#include "workspaces/snapshot/recent_task_list.hpp"
#include "workspaces/snapshot/task_text_keeper.hpp"

namespace brindlemoor::workspaces {

using nlohmann::json;
using storage::StorageError;
using storage::StorageResult;

namespace {

constexpr std::array<std::string_view, 5> session_status_words{"starting", "waiting-input", "running", "exited",
                                                               "unavailable"};

json resource_sample(std::int64_t pid, const std::string& sampled_at, json terminals) {
  return json{{"app", {{"cpuPercent", 0.0}, {"memoryBytes", 0}, {"processCount", 1}}},
              {"brindlemoorCpuPercent", 0.0},
              {"memory", {{"freeBytes", 0}, {"percent", 0.0}, {"totalBytes", 0}, {"usedBytes", 0}}},
              {"runtime", {{"pid", pid}, {"rssBytes", 0}}},
              {"sampledAt", sampled_at},
              {"terminals", std::move(terminals)}};
}

// The visible ids in the user's order, kept for the last few pairs of id rows
// (as read, in row order) and stored order text they were sorted from: with a
// thousand workspaces, reading the ids into strings, parsing the order and
// sorting by it for every snapshot was most of what grows with their number.
// The sorted ids are a pure function of the pair, so a pair read from another
// data folder, or read again after changes that came back to it, sorts the same.
class KeptVisibleOrders {
 public:
  using Ids = std::shared_ptr<const std::vector<std::string>>;

  // `order_text` is the stored order as read in the same transaction.
  StorageResult<Ids> sorted(storage::Connection& connection, std::optional<std::string> order_text) {
    std::lock_guard lock(mutex_);
    if (auto read = fingerprint_rows(connection); !read) return std::unexpected(std::move(read.error()));
    for (const auto& kept : kept_) {
      if (kept.rows == rows_ && kept.order_text == order_text) return kept.sorted;
    }
    auto ids = storage::workspace_store::visible_ids_in_row_order(connection);
    if (!ids) return std::unexpected(std::move(ids.error()));
    auto order = order_text ? parse_string_list_json(*order_text) : std::nullopt;
    sort_by_stored_order(*ids, order.value_or(std::vector<std::string>{}),
                         [](const std::string& id) -> std::string_view { return id; });
    auto sorted = std::make_shared<const std::vector<std::string>>(std::move(*ids));
    // One data folder needs one; a few keep a process that reads several from
    // sorting afresh at every turn.
    if (kept_.size() >= limit) kept_.erase(kept_.begin());
    kept_.push_back(Kept{rows_, std::move(order_text), sorted});
    return sorted;
  }

 private:
  struct Kept {
    std::string rows;
    std::optional<std::string> order_text;
    Ids sorted;
  };

  // Into one string whose room is kept, not one string per id.
  StorageResult<void> fingerprint_rows(storage::Connection& connection) {
    rows_.clear();
    return storage::workspace_store::for_each_visible_id_in_row_order(
        connection, [&](const storage::Statement& row) -> StorageResult<void> {
          storage::append_row_fingerprint(row, rows_);
          return {};
        });
  }

  static constexpr std::size_t limit = 4;
  std::mutex mutex_;
  std::string rows_;  // the fingerprint of the id rows read last
  std::vector<Kept> kept_;
};

// Ordering the ids first means only the records shown are read.
StorageResult<KeptVisibleOrders::Ids> visible_workspace_ids(storage::Connection& connection,
                                                            std::optional<std::string> order_text) {
  static KeptVisibleOrders kept;
  return kept.sorted(connection, std::move(order_text));
}

StorageResult<KeptVisibleOrders::Ids> visible_workspace_ids(storage::Connection& connection) {
  auto order_text = storage::read_runtime_meta(connection, storage::meta_keys::workspace_order);
  if (!order_text) return std::unexpected(std::move(order_text.error()));
  return visible_workspace_ids(connection, std::move(*order_text));
}

// A part of the last snapshots kept with the database it was read from and
// that database's data version: while nothing was committed since, the part
// is as it was read, so none of its rows is read again.
template <class Part>
class KeptByDataVersion {
 public:
  using Database = std::shared_ptr<storage::DatabaseHandle>;

  std::optional<Part> find(const Database& database, std::uint32_t version) {
    std::lock_guard lock(mutex_);
    const Kept* kept = kept_for(database);
    if (kept == nullptr || kept->version != version) return std::nullopt;
    return kept->part;
  }

  // The part kept for `database` whatever its version: what a reader that can
  // tell what changed since builds on.
  std::optional<Part> last(const Database& database) {
    std::lock_guard lock(mutex_);
    const Kept* kept = kept_for(database);
    if (kept == nullptr) return std::nullopt;
    return kept->part;
  }

  // A part that reading again would not give (`repeatable` false) only
  // drops the one kept before.
  void keep(const Database& database, std::uint32_t version, const Part& part, bool repeatable = true) {
    std::lock_guard lock(mutex_);
    std::erase_if(kept_,
                  [&](const Kept& kept) { return kept.database.expired() || same_database(kept.database, database); });
    if (!repeatable) return;
    // One data folder needs one; a few keep a process that reads several
    // from reading every row again at every turn.
    if (kept_.size() >= limit) kept_.erase(kept_.begin());
    kept_.push_back(Kept{database, version, part});
  }

 private:
  struct Kept {
    std::weak_ptr<storage::DatabaseHandle> database;
    std::uint32_t version = 0;
    Part part;
  };

  const Kept* kept_for(const Database& database) const {
    for (const auto& kept : kept_) {
      if (same_database(kept.database, database)) return &kept;
    }
    return nullptr;
  }

  // The weak pointer keeps its handle's control block, so no later handle
  // can share it: the same live handle, never one made at the same address.
  static bool same_database(const std::weak_ptr<storage::DatabaseHandle>& kept, const Database& database) {
    return !kept.owner_before(database) && !database.owner_before(kept) && kept.lock() == database;
  }

  static constexpr std::size_t limit = 4;
  std::mutex mutex_;
  std::vector<Kept> kept_;
};

// Under the read transaction that `connection` holds on `database`. A
// listing with a summary that was given a fresh id is not kept, as reading
// it again would differ.
std::expected<ListedWorkspaces, std::variant<StorageError, ipc::CommandError>> read_listing(
    const std::shared_ptr<storage::DatabaseHandle>& database, storage::Connection& connection) {
  static KeptByDataVersion<ListedWorkspaces> kept;
  // The first read of the transaction takes the database's lock; the data
  // version is current after it.
  auto order_text = storage::read_runtime_meta(connection, storage::meta_keys::workspace_order);
  if (!order_text) return std::unexpected(std::move(order_text.error()));
  auto version = storage::data_version(connection);
  if (!version) return std::unexpected(std::move(version.error()));
  if (auto listed = kept.find(database, *version)) return std::move(*listed);
  auto ids = visible_workspace_ids(connection, std::move(*order_text));
  if (!ids) return std::unexpected(std::move(ids.error()));
  auto listed = load_listed_workspaces(connection, **ids, visible_workspaces_limit);
  if (!listed) return std::unexpected(std::move(listed.error()));
  const bool repeatable = std::ranges::all_of(*listed, [](const auto& workspace) { return workspace->repeatable; });
  kept.keep(database, *version, *listed, repeatable);
  return std::move(*listed);
}

// Under the same read transaction, after a statement of it has read from the
// database. The tasks hold every run's kept output and events, the bulk of a
// snapshot: while nothing was committed, their rows are not read again and
// their text is not written again; after a commit, only what it changed is.
// A program just started takes the texts an earlier one kept, where they
// were written from the same rows: its first reading those `texts` loaded.
StorageResult<SharedTaskList> read_recent_tasks(const std::shared_ptr<storage::DatabaseHandle>& database,
                                                storage::Connection& connection, TaskTextKeeper* texts) {
  static KeptByDataVersion<SharedTaskList> kept;
  auto version = storage::data_version(connection);
  if (!version) return std::unexpected(std::move(version.error()));
  if (auto tasks = kept.find(database, *version)) return std::move(*tasks);
  const SharedTaskList before = kept.last(database).value_or(SharedTaskList());
  auto list = texts == nullptr
                  ? read_recent_task_list(connection, before)
                  : read_recent_task_list(connection, before, texts->build(), [texts] { return texts->take_loaded(); });
  if (!list) return std::unexpected(std::move(list.error()));
  kept.keep(database, *version, *list);
  return list;
}

}  // namespace

std::span<const std::string_view> enum_names(support::Tag<TerminalSessionStatus>) { return session_status_words; }

const support::RecordReader<TerminalSessionFacts>& record_reader(support::Tag<TerminalSessionFacts>) {
  using R = TerminalSessionFacts;
  using support::field;
  static const support::RecordReader<R> reader(
      "TerminalSessionFacts", support::UnknownKeys::ignore,
      {field("id", &R::id), field("kind", &R::kind), field("name", &R::name), field("pid", &R::pid),
       field("status", &R::status), field("workspaceId", &R::workspace_id)});
  return reader;
}

void make_listing_ahead(storage::DatabaseHandle& database, const std::stop_token& stop) {
  KeptVisibleOrders::Ids ids;
  auto read = storage::with_read_transaction(database, [&](storage::Connection& connection) -> StorageResult<void> {
    auto sorted = visible_workspace_ids(connection);
    if (!sorted) return std::unexpected(std::move(sorted.error()));
    ids = std::move(*sorted);
    return {};
  });
  if (read && !stop.stop_requested()) make_listed_workspaces_ahead(database, *ids, visible_workspaces_limit, stop);
}

StorageResult<std::vector<WorkspaceRecord>> list_visible_workspaces(storage::Connection& connection) {
  auto ids = visible_workspace_ids(connection);
  if (!ids) return std::unexpected(std::move(ids.error()));
  return load_workspace_records(connection, **ids, visible_workspaces_limit);
}

StorageResult<std::vector<WorkspaceRecord>> list_visible_workspaces(storage::DatabaseHandle& handle) {
  auto db = storage::lock_database(handle);
  if (!db) return std::unexpected(std::move(db.error()));
  return list_visible_workspaces(db->connection());
}

StorageResult<std::vector<ProjectSummary>> list_projects(storage::Connection& connection) {
  auto projects = project_store::in_creation_order(connection);
  if (!projects) return std::unexpected(std::move(projects.error()));
  auto order = read_stored_order(connection, storage::meta_keys::project_order);
  if (!order) return std::unexpected(std::move(order.error()));
  sort_by_stored_order(*projects, std::move(*order), [](const ProjectSummary& p) -> std::string_view { return p.id; });
  return projects;
}

StorageResult<std::vector<teams::TeamSummary>> load_workspace_teams(storage::Connection& connection) {
  auto ids = teams::workspace_team_ids(connection);
  if (!ids) return std::unexpected(std::move(ids.error()));
  return teams::load_teams_by_ids(connection, *ids);
}

StorageResult<std::vector<teams::TeamSummary>> load_workspace_teams(storage::DatabaseHandle& handle) {
  auto db = storage::lock_database(handle);
  if (!db) return std::unexpected(std::move(db.error()));
  return load_workspace_teams(db->connection());
}

StorageResult<std::vector<TeamBoardSnapshot>> load_team_boards(storage::Connection& connection,
                                                               const std::vector<teams::TeamSummary>& teams) {
  std::vector<TeamBoardSnapshot> boards;
  boards.reserve(teams.size());
  for (const auto& team : teams) {
    auto board = load_team_board_items(connection, team.id);
    if (!board) return std::unexpected(std::move(board.error()));
    boards.push_back(std::move(*board));
  }
  return boards;
}

StorageResult<std::vector<json>> load_recent_events(storage::Connection& connection) {
  // Limits are written into the statements' texts: a bound LIMIT is a value
  // that may change the plan, so SQLite prepared the statement again at every run.
  static const std::string sql = fmt::format("SELECT {} FROM events ORDER BY sequence DESC LIMIT {}",
                                             events::blackbox_event_columns, recent_events_limit);
  auto rows = connection.prepare(sql);
  if (!rows) return std::unexpected(std::move(rows.error()));
  auto recent = events::collect_blackbox_event_rows(*rows);
  if (!recent) return std::unexpected(std::move(recent.error()));
  std::vector<json> out;
  out.reserve(recent->size());
  for (const auto& event : *recent) out.push_back(events::write_blackbox_event<json>(event));
  return out;
}

StorageResult<std::vector<teams::TeamRunSummary>> load_recent_team_runs(storage::Connection& connection,
                                                                        std::int64_t limit) {
  auto ids = storage::team_run_store::newest_ids(connection, limit);
  if (!ids) return std::unexpected(std::move(ids.error()));
  std::vector<teams::TeamRunSummary> runs;
  runs.reserve(ids->size());
  for (const auto& id : *ids) {
    auto run = teams::load_team_run_by_id(connection, id);
    if (!run) return std::unexpected(std::move(run.error()));
    if (!*run) return std::unexpected(StorageError::invalid_input());
    runs.push_back(std::move(**run));
  }
  return runs;
}

json terminal_resource_entries(const std::vector<TerminalSessionFacts>& sessions) {
  json entries = json::array();
  for (const auto& session : sessions) entries.push_back(support::write_record<json>(session));
  return entries;
}

std::vector<std::string> running_workspace_ids(const std::vector<std::string>& terminal_keys) {
  std::vector<std::string> ids;
  for (const auto& key : terminal_keys) {
    if (key != global_terminal_key) ids.push_back(key);
  }
  return ids;
}

std::expected<DesktopSnapshot, ipc::CommandError> load_desktop_snapshot(const core::ApplicationState& state,
                                                                        std::optional<std::string_view> workspace_id) {
  DesktopSnapshot snapshot;
  std::optional<std::string> latest;
  // A stored workspace that does not decode ends the reading with its own
  // answer, as a storage failure after it would not.
  std::optional<ipc::CommandError> undecodable;

  // Every stored part is read in one read transaction: one moment, and one
  // lock of the database file instead of one per statement.
  auto stored =
      storage::with_read_transaction(*state.database, [&](storage::Connection& connection) -> StorageResult<void> {
        auto listed = read_listing(state.database, connection);
        if (!listed) {
          if (auto* failed = std::get_if<StorageError>(&listed.error())) return std::unexpected(std::move(*failed));
          undecodable = std::get<ipc::CommandError>(std::move(listed.error()));
          return {};
        }
        latest = last_opened_listed_workspace(*listed);
        snapshot.workspaces.reserve(listed->size());
        for (const auto& workspace : *listed)
          snapshot.workspaces.push_back(SharedWorkspaceSummaries::Pointer(workspace, &workspace->summary));
        snapshot.listed = std::move(*listed);

        auto projects = list_projects(connection);
        if (!projects) return std::unexpected(std::move(projects.error()));
        snapshot.projects = std::move(*projects);

        auto teams = load_workspace_teams(connection);
        if (!teams) return std::unexpected(std::move(teams.error()));
        auto boards = load_team_boards(connection, *teams);
        if (!boards) return std::unexpected(std::move(boards.error()));
        snapshot.teams = std::move(*teams);
        snapshot.team_boards = std::move(*boards);

        auto events = load_recent_events(connection);
        if (!events) return std::unexpected(std::move(events.error()));
        snapshot.events = std::move(*events);

        auto preferences = storage::load_runtime_preferences(connection);
        if (!preferences) return std::unexpected(std::move(preferences.error()));
        snapshot.preferences = std::move(*preferences);

        auto team_runs = load_recent_team_runs(connection, recent_team_runs_limit);
        if (!team_runs) return std::unexpected(std::move(team_runs.error()));
        snapshot.team_runs = std::move(*team_runs);

        auto tasks = read_recent_tasks(state.database, connection, state.task_texts.get());
        if (!tasks) return std::unexpected(std::move(tasks.error()));
        snapshot.tasks = std::move(*tasks);
        return {};
      });
  if (undecodable) return std::unexpected(std::move(*undecodable));
  if (!stored) return std::unexpected(workspace_storage_error(stored.error()));
  if (state.task_texts) state.task_texts->offer(snapshot.tasks);

  const auto listed = [&](std::string_view id) -> const WorkspaceSummary* {
    for (const auto& summary : snapshot.workspaces) {
      if (summary.id == id) return &summary;
    }
    return nullptr;
  };
  const WorkspaceSummary* shown = workspace_id ? listed(*workspace_id) : nullptr;
  if (!shown && latest) shown = listed(*latest);
  if (shown) snapshot.workspace = *shown;

  const std::string now = support::now_rfc3339();

  auto terminals = read_live_terminals(state);
  if (!terminals) return std::unexpected(std::move(terminals.error()));
  snapshot.running_workspace_ids = running_workspace_ids(terminals->running_workspace_ids);
  snapshot.terminals = std::move(terminals->written);

  // Both lists found on PATH are checked against one look at its folders.
  const agents::SearchPathStamp search_path = agents::stamp_search_path();
  snapshot.agents = serialize_snapshot_agents(search_path);

  const std::int64_t pid = ::getpid();
  snapshot.resources = resource_sample(pid, now, terminal_resource_entries(terminals->sessions));
  snapshot.runtime = json{{"pid", pid}, {"protocolVersion", desktop_protocol_version}, {"state", "connected"}};

  snapshot.terminal_profiles = list_builtin_terminal_profiles(search_path);
  snapshot.usage_limits = json{{"providers", json::array()}, {"updatedAt", now}};
  return snapshot;
}

}  // namespace brindlemoor::workspaces
