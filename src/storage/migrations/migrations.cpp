#include "storage/migrations/migrations.hpp"

#include "storage/blackbox_search/blackbox_indexes.hpp"
#include "storage/blackbox_search/blackbox_named_ids.hpp"
#include "storage/engine/query_value.hpp"
#include "storage/migrations/legacy_workspaces.hpp"
#include "storage/migrations/per_row_writes.hpp"
#include "storage/migrations/schema.hpp"
#include "storage/migrations/unique_event_sequence.hpp"
#include "storage/migrations/workspace_tabs.hpp"
#include "storage/space_and_recovery/creation_journal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace brindlemoor::storage {
namespace {

struct EnsuredColumn {
  std::string_view table;
  std::string_view column;
  std::string_view definition;
};

// Checked in this order; a missing one is appended to its table.
constexpr std::array<EnsuredColumn, 32> ensured_columns{{
    {"projects", "kind", "TEXT NOT NULL DEFAULT 'git'"},
    {"workspaces", "is_git_repository", "INTEGER NOT NULL DEFAULT 1"},
    {"workspaces", "repository_path", "TEXT"},
    {"workspaces", "project_id", "TEXT"},
    {"workspaces", "terminal_profiles_json", "TEXT NOT NULL DEFAULT '[]'"},
    {"workspaces", "active_tab_id", "TEXT"},
    {"workspaces", "pane_layout_json", "TEXT"},
    {"workspaces", "is_visible", "INTEGER NOT NULL DEFAULT 1"},
    {"agent_runs", "base_commit", "TEXT NOT NULL DEFAULT ''"},
    {"agent_runs", "applied_at", "TEXT"},
    {"agent_runs", "cleaned_at", "TEXT"},
    {"agent_runs", "model", "TEXT"},
    {"agent_runs", "effort", "TEXT"},
    {"agent_runs", "provider_id", "TEXT"},
    {"agent_runs", "unread", "INTEGER NOT NULL DEFAULT 0"},
    {"agent_runs", "needs_input", "INTEGER NOT NULL DEFAULT 0"},
    {"agent_runs", "details_revision", "INTEGER NOT NULL DEFAULT 0"},
    {"tasks", "team_run_id", "TEXT"},
    {"teams", "workspace_id", "TEXT"},
    {"team_runs", "orchestrator_agent_run_id", "TEXT"},
    {"team_runs", "integration_base_commit", "TEXT"},
    {"team_runs", "orchestrator_messages_json", "TEXT NOT NULL DEFAULT '[]'"},
    {"terminal_transcripts", "agent", "TEXT"},
    {"terminal_transcripts", "agent_session_id", "TEXT"},
    {"terminal_transcripts", "has_user_input", "INTEGER NOT NULL DEFAULT 1"},
    {"workspace_threads", "applied_at", "TEXT"},
    {"workspace_threads", "folder_id", "TEXT"},
    {"workspace_threads", "title_is_custom", "INTEGER NOT NULL DEFAULT 0"},
    {"routines", "execution_mode", "TEXT NOT NULL DEFAULT 'terminal'"},
    {"routines", "thread_folder_id", "TEXT"},
    {"routine_runs", "thread_id", "TEXT"},
    // NULL on the rows of a build that noted no steps: judged more warily.
    {"creation_journal", "steps", "TEXT"},
}};

constexpr std::string_view fill_last_activity =
    "UPDATE workspace_threads SET last_activity_at = COALESCE((SELECT MAX(occurred_at) FROM workspace_thread_events "
    "WHERE thread_id = workspace_threads.id AND COALESCE(role, '') <> 'system' AND kind IN ('user-message', "
    "'assistant-message', 'assistant-delta', 'reasoning', 'plan', 'tool-started', 'tool-progress', 'tool-result', "
    "'file-change', 'approval-requested', 'approval-resolved', 'question-requested', 'question-resolved')), "
    "created_at)";

constexpr std::string_view repair_references =
    "UPDATE teams SET workspace_id = (SELECT workspace_id FROM team_runs WHERE team_runs.team_id = teams.id ORDER BY "
    "created_at DESC LIMIT 1) WHERE workspace_id IS NULL;"
    "UPDATE team_board_items SET run_id = NULL WHERE run_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM team_runs "
    "WHERE team_runs.id = team_board_items.run_id);";

// Paths stored by a Windows build with the extended-length prefix lose it:
// "\\?\UNC\server\share" becomes "\\server\share", "\\?\C:\x" becomes "C:\x".
std::string strip_extended_length_prefixes() {
  std::string batch;
  for (std::string_view table : {"projects", "workspaces"}) {
    for (std::string_view column : {"path", "repository_path"}) {
      batch += fmt::format(R"(UPDATE {0} SET {1} = '\\' || substr({1}, 9) WHERE substr({1}, 1, 8) = '\\?\UNC\';)",
                           table, column);
      batch += fmt::format(R"(UPDATE {0} SET {1} = substr({1}, 5) WHERE substr({1}, 1, 4) = '\\?\';)", table, column);
    }
  }
  return batch;
}

// Both prefixes begin with "\\?\". Each of the eight updates reads its whole
// table; the rows that hold one are kept in an index of their own, which
// SQLite keeps for every writer, so that a start finds whether any is due
// without reading a row, and the query must use it.
constexpr std::string_view extended_length_indexes =
    R"(CREATE INDEX IF NOT EXISTS projects_extended_length_paths ON projects (id) WHERE )"
    R"(substr(path, 1, 4) = '\\?\' OR substr(repository_path, 1, 4) = '\\?\';)"
    R"(CREATE INDEX IF NOT EXISTS workspaces_extended_length_paths ON workspaces (id) WHERE )"
    R"(substr(path, 1, 4) = '\\?\' OR substr(repository_path, 1, 4) = '\\?\';)";
constexpr std::string_view any_extended_length_prefix =
    R"(SELECT EXISTS (SELECT 1 FROM projects INDEXED BY projects_extended_length_paths WHERE )"
    R"(substr(path, 1, 4) = '\\?\' OR substr(repository_path, 1, 4) = '\\?\') OR EXISTS (SELECT 1 FROM )"
    R"(workspaces INDEXED BY workspaces_extended_length_paths WHERE substr(path, 1, 4) = '\\?\' OR )"
    R"(substr(repository_path, 1, 4) = '\\?\'))";

StorageResult<bool> has_extended_length_prefixes(Connection& connection) {
  auto any = query_int64(connection, any_extended_length_prefix);
  if (!any) return std::unexpected(any.error());
  return *any != 0;
}

StorageResult<void> give_teams_the_latest_workspace(Connection& connection) {
  auto latest = connection.prepare("SELECT id FROM workspaces ORDER BY rowid DESC LIMIT 1");
  if (!latest) return std::unexpected(latest.error());
  auto row = latest->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return {};
  auto id = latest->text(0);
  if (!id) return std::unexpected(id.error());
  if (auto set = connection.execute("UPDATE teams SET workspace_id = ? WHERE workspace_id IS NULL", *id); !set) {
    return std::unexpected(set.error());
  }
  return {};
}

StorageResult<bool> has_wanted_active_run_index(Connection& connection) {
  auto stored = connection.prepare(
      "SELECT sql FROM sqlite_schema WHERE type = 'index' AND name = 'routine_runs_active_routine_idx'");
  if (!stored) return std::unexpected(stored.error());
  auto row = stored->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return false;
  auto text = stored->optional_text(0);
  if (!text) return std::unexpected(text.error());
  return *text == std::optional<std::string>(active_run_index_text());
}

// Dropping and creating the index at every start changed the schema, so every
// start wrote and synced the database. An index of the wanted shape already
// refuses a second in-flight run of a routine: there is nothing to repair.
StorageResult<void> ensure_active_run_index(Connection& connection) {
  auto wanted = has_wanted_active_run_index(connection);
  if (!wanted) return std::unexpected(wanted.error());
  if (*wanted) return {};
  return connection.execute_batch(active_run_index_rebuild_text());
}

template <class T>
StorageResult<void> done(StorageResult<T> result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

StorageResult<void> migrate(Connection& connection) {
  if (auto schema = connection.execute_batch(schema_objects_text()); !schema) return schema;
  if (auto journal = connection.execute_batch(creation_journal_schema_text()); !journal) return journal;
  if (auto index = ensure_active_run_index(connection); !index) return index;

  bool added_repository_path = false;
  bool added_project_id = false;
  for (const auto& wanted : ensured_columns) {
    auto added = ensure_column(connection, wanted.table, wanted.column, wanted.definition);
    if (!added) return std::unexpected(added.error());
    if (*added && wanted.column == "repository_path") added_repository_path = true;
    if (*added && wanted.column == "project_id") added_project_id = true;
  }

  // A run's revision starts at 0 on a database that had none: a reader
  // keeps what it made of a run only in memory, so none was kept from before.
  // The stores move it from then on, not the triggers of older builds.
  if (auto dropped = drop_per_row_writes(connection); !dropped) return dropped;

  auto added_activity = ensure_column(connection, "workspace_threads", "last_activity_at", "TEXT");
  if (!added_activity) return std::unexpected(added_activity.error());
  if (*added_activity) {
    if (auto filled = connection.execute(fill_last_activity); !filled) return done(filled);
  }

  if (auto repaired = connection.execute_batch(repair_references); !repaired) return repaired;
  if (added_repository_path) {
    auto filled = connection.execute("UPDATE workspaces SET repository_path = path WHERE repository_path IS NULL");
    if (!filled) return done(filled);
  }
  if (added_project_id) {
    if (auto imported = import_legacy_workspaces(connection); !imported) return imported;
  }
  if (auto indexed = connection.execute_batch(extended_length_indexes); !indexed) return indexed;
  auto prefixed = has_extended_length_prefixes(connection);
  if (!prefixed) return std::unexpected(prefixed.error());
  if (*prefixed) {
    if (auto stripped = connection.execute_batch(strip_extended_length_prefixes()); !stripped) return stripped;
  }
  if (auto teams = give_teams_the_latest_workspace(connection); !teams) return teams;
  if (auto tabs = migrate_workspace_tabs(connection); !tabs) return tabs;
  if (auto sequence = ensure_unique_event_sequence(connection); !sequence) return sequence;
  if (auto blackbox = ensure_blackbox_indexes(connection); !blackbox) return blackbox;
  if (auto named = ensure_blackbox_named_ids(connection); !named) return named;
  return migrate_terminal_grid_default(connection);
}

}  // namespace

StorageResult<bool> has_column(Connection& connection, std::string_view table, std::string_view column) {
  auto columns = connection.prepare(fmt::format("PRAGMA table_info({})", table));
  if (!columns) return std::unexpected(columns.error());
  auto names = columns->texts(1);
  if (!names) return std::unexpected(names.error());
  return std::ranges::find(*names, column) != names->end();
}

StorageResult<bool> ensure_column(Connection& connection, std::string_view table, std::string_view column,
                                  std::string_view definition) {
  auto present = has_column(connection, table, column);
  if (!present) return std::unexpected(present.error());
  if (*present) return false;
  auto added = connection.execute(fmt::format("ALTER TABLE {} ADD COLUMN {} {}", table, column, definition));
  if (!added) return std::unexpected(added.error());
  return true;
}

StorageResult<void> apply_database_migrations(Connection& connection) {
  bool steps_done = false;
  auto applied = immediate_transaction(connection, [&steps_done](Connection& c) {
    auto steps = migrate(c);
    steps_done = steps.has_value();
    return steps;
  });
  // Only a failed commit is reported as the migration's own failure.
  if (!applied && steps_done) return std::unexpected(StorageError{StorageErrorKind::MigrationFailed, 0, {}});
  return applied;
}

}  // namespace brindlemoor::storage
