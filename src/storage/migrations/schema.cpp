#include "storage/migrations/schema.hpp"

#include <string>

namespace brindlemoor::storage {
namespace {

// The tables are a file format: a database written by one build is opened by
// the next, so columns are only ever appended (by the migration, on older
// databases) and never reordered, retyped or dropped here.
constexpr std::string_view schema = R"sql(
CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  repository_path TEXT NOT NULL,
  default_branch TEXT NOT NULL DEFAULT 'main',
  kind TEXT NOT NULL DEFAULT 'git',
  created_at TEXT NOT NULL
);

-- project_id follows last_opened_at; the migration adds it to every database.
CREATE TABLE IF NOT EXISTS workspaces (
  id TEXT PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  branch TEXT NOT NULL,
  dirty_files INTEGER NOT NULL DEFAULT 0,
  head_commit TEXT NOT NULL,
  is_git_repository INTEGER NOT NULL DEFAULT 1,
  repository_path TEXT,
  terminal_profiles_json TEXT NOT NULL DEFAULT '[]',
  active_tab_id TEXT,
  pane_layout_json TEXT,
  is_visible INTEGER NOT NULL DEFAULT 1,
  last_opened_at TEXT NOT NULL
);

-- The event log outlives its workspace, hence SET NULL rather than CASCADE.
CREATE TABLE IF NOT EXISTS events (
  id TEXT PRIMARY KEY,
  workspace_id TEXT,
  sequence INTEGER NOT NULL,
  occurred_at TEXT NOT NULL,
  type TEXT NOT NULL,
  source TEXT NOT NULL,
  summary TEXT NOT NULL,
  payload_json TEXT NOT NULL DEFAULT '{}',
  FOREIGN KEY (workspace_id) REFERENCES workspaces (id) ON DELETE SET NULL
);

-- Unique: the timeline pages by the sequence and the search indexes are
-- keyed by it (an older database gets it from ensure_unique_event_sequence).
CREATE UNIQUE INDEX IF NOT EXISTS events_sequence_idx
  ON events (sequence DESC);

CREATE INDEX IF NOT EXISTS events_workspace_idx
  ON events (workspace_id, sequence DESC);

CREATE TABLE IF NOT EXISTS tasks (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL,
  team_run_id TEXT,
  prompt TEXT NOT NULL,
  status TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  FOREIGN KEY (workspace_id) REFERENCES workspaces (id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS tasks_created_idx
  ON tasks (created_at DESC);

-- The answer text of a shown task whose runs had all ended, compressed, as
-- the build that wrote it wrote it from the rows its marks name: a program just started
-- answers its first snapshot from these instead of reading and writing every
-- run's shown output and events again.
CREATE TABLE IF NOT EXISTS snapshot_task_texts (
  task_id TEXT PRIMARY KEY,
  build TEXT NOT NULL,
  marks BLOB NOT NULL,
  text_frame BLOB NOT NULL,
  FOREIGN KEY (task_id) REFERENCES tasks (id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS agent_runs (
  id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL,
  agent TEXT NOT NULL,
  status TEXT NOT NULL,
  branch_name TEXT NOT NULL DEFAULT '',
  worktree_path TEXT NOT NULL DEFAULT '',
  base_commit TEXT NOT NULL DEFAULT '',
  applied_at TEXT,
  cleaned_at TEXT,
  model TEXT,
  provider_id TEXT,
  effort TEXT,
  unread INTEGER NOT NULL DEFAULT 0,
  needs_input INTEGER NOT NULL DEFAULT 0,
  pid INTEGER,
  exit_code INTEGER,
  started_at TEXT,
  finished_at TEXT,
  details_revision INTEGER NOT NULL DEFAULT 0,
  FOREIGN KEY (task_id) REFERENCES tasks (id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS agent_runs_task_idx
  ON agent_runs (task_id);

CREATE TABLE IF NOT EXISTS run_output (
  id TEXT PRIMARY KEY,
  run_id TEXT NOT NULL,
  sequence INTEGER NOT NULL,
  occurred_at TEXT NOT NULL,
  stream TEXT NOT NULL,
  text TEXT NOT NULL,
  FOREIGN KEY (run_id) REFERENCES agent_runs (id) ON DELETE CASCADE
);

CREATE UNIQUE INDEX IF NOT EXISTS run_output_sequence_idx
  ON run_output (run_id, sequence);

CREATE TABLE IF NOT EXISTS agent_run_events (
  id TEXT PRIMARY KEY,
  run_id TEXT NOT NULL,
  sequence INTEGER NOT NULL,
  occurred_at TEXT NOT NULL,
  kind TEXT NOT NULL,
  item_id TEXT,
  turn_id TEXT,
  role TEXT,
  title TEXT,
  text TEXT,
  status TEXT,
  payload_json TEXT NOT NULL DEFAULT '{}',
  UNIQUE (run_id, sequence),
  FOREIGN KEY (run_id) REFERENCES agent_runs (id) ON DELETE CASCADE
);

-- workspace_id has no foreign key; the migration fills it for older rows.
CREATE TABLE IF NOT EXISTS teams (
  id TEXT PRIMARY KEY,
  workspace_id TEXT,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  definition_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

-- team_id has no foreign key: a run stays readable after its team is deleted.
CREATE TABLE IF NOT EXISTS team_runs (
  id TEXT PRIMARY KEY,
  team_id TEXT NOT NULL,
  workspace_id TEXT NOT NULL,
  prompt TEXT NOT NULL,
  status TEXT NOT NULL,
  team_snapshot_json TEXT NOT NULL,
  plan_json TEXT,
  work_items_json TEXT NOT NULL DEFAULT '[]',
  integration_worktree_path TEXT,
  integration_base_commit TEXT,
  orchestrator_agent_run_id TEXT,
  orchestrator_messages_json TEXT NOT NULL DEFAULT '[]',
  final_summary TEXT,
  error TEXT,
  revision_round INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  completed_at TEXT,
  FOREIGN KEY (workspace_id) REFERENCES workspaces (id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS team_runs_created_idx
  ON team_runs (created_at DESC);

CREATE INDEX IF NOT EXISTS team_runs_team_idx
  ON team_runs (team_id, created_at DESC);

CREATE TABLE IF NOT EXISTS team_board_items (
  id TEXT PRIMARY KEY,
  team_id TEXT NOT NULL,
  issue_number INTEGER,
  repository TEXT,
  title TEXT NOT NULL,
  body TEXT NOT NULL DEFAULT '',
  url TEXT,
  column_name TEXT NOT NULL,
  labels_json TEXT NOT NULL DEFAULT '[]',
  assignee TEXT,
  source TEXT NOT NULL DEFAULT 'github',
  run_id TEXT,
  pending_sync INTEGER NOT NULL DEFAULT 0,
  github_updated_at TEXT,
  FOREIGN KEY (team_id) REFERENCES teams (id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS team_board_team_idx
  ON team_board_items (team_id, column_name);

CREATE TABLE IF NOT EXISTS team_board_sync (
  team_id TEXT PRIMARY KEY,
  last_synced_at TEXT,
  error TEXT,
  syncing INTEGER NOT NULL DEFAULT 0,
  FOREIGN KEY (team_id) REFERENCES teams (id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS team_github_outbox (
  id TEXT PRIMARY KEY,
  team_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  last_error TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  FOREIGN KEY (team_id) REFERENCES teams (id) ON DELETE CASCADE
);

-- Unused, but kept so that databases of every build share one shape.
CREATE TABLE IF NOT EXISTS team_github_comments (
  comment_id TEXT PRIMARY KEY,
  team_id TEXT NOT NULL,
  run_id TEXT NOT NULL,
  processed_at TEXT NOT NULL,
  FOREIGN KEY (team_id) REFERENCES teams (id) ON DELETE CASCADE
);

-- Unused, as above.
CREATE TABLE IF NOT EXISTS team_github_milestones (
  run_id TEXT NOT NULL,
  status TEXT NOT NULL,
  posted_at TEXT NOT NULL,
  PRIMARY KEY (run_id, status)
);

CREATE TABLE IF NOT EXISTS kilnmark_verifications (
  run_id TEXT PRIMARY KEY,
  status TEXT NOT NULL,
  fingerprint TEXT NOT NULL,
  started_at TEXT,
  finished_at TEXT,
  FOREIGN KEY (run_id) REFERENCES agent_runs (id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS kilnmark_check_results (
  run_id TEXT NOT NULL,
  check_id TEXT NOT NULL,
  label TEXT NOT NULL,
  command TEXT NOT NULL,
  required INTEGER NOT NULL,
  status TEXT NOT NULL,
  started_at TEXT,
  finished_at TEXT,
  exit_code INTEGER,
  duration_ms INTEGER,
  output TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (run_id, check_id),
  FOREIGN KEY (run_id) REFERENCES agent_runs (id) ON DELETE CASCADE
);

-- New transcripts start without user input; when the migration adds the
-- column to an older database it gives the existing rows 1 instead.
CREATE TABLE IF NOT EXISTS terminal_transcripts (
  workspace_id TEXT NOT NULL,
  terminal_id TEXT NOT NULL,
  output TEXT NOT NULL,
  agent TEXT,
  agent_session_id TEXT,
  has_user_input INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (workspace_id, terminal_id),
  FOREIGN KEY (workspace_id) REFERENCES workspaces (id) ON DELETE CASCADE
);

-- last_event_sequence changes only in the transaction that inserts the event,
-- so it always names the newest row of workspace_thread_events.
CREATE TABLE IF NOT EXISTS workspace_threads (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL,
  tab_id TEXT NOT NULL,
  folder_id TEXT,
  provider TEXT NOT NULL,
  title TEXT NOT NULL,
  model TEXT,
  provider_id TEXT,
  effort TEXT,
  permission_mode TEXT NOT NULL,
  status TEXT NOT NULL,
  unread INTEGER NOT NULL DEFAULT 0,
  worktree_path TEXT NOT NULL,
  branch_name TEXT NOT NULL,
  base_commit TEXT NOT NULL,
  provider_session_id TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  applied_at TEXT,
  archived_at TEXT,
  error TEXT,
  last_event_sequence INTEGER NOT NULL DEFAULT 0,
  last_activity_at TEXT,
  title_is_custom INTEGER NOT NULL DEFAULT 0,
  FOREIGN KEY (workspace_id) REFERENCES workspaces (id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS workspace_threads_workspace_tab_idx
  ON workspace_threads (workspace_id, tab_id, updated_at DESC);

CREATE INDEX IF NOT EXISTS workspace_threads_workspace_archive_idx
  ON workspace_threads (workspace_id, archived_at, updated_at DESC);

-- Folder names compare without letter case only in the constraint and the
-- index; the column keeps the default collation for every other query.
CREATE TABLE IF NOT EXISTS workspace_thread_folders (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL,
  name TEXT NOT NULL,
  position INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (workspace_id, name COLLATE NOCASE),
  FOREIGN KEY (workspace_id) REFERENCES workspaces (id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS workspace_thread_folders_workspace_idx
  ON workspace_thread_folders (workspace_id, position, name COLLATE NOCASE);

-- Append-only.
CREATE TABLE IF NOT EXISTS workspace_thread_events (
  id TEXT PRIMARY KEY,
  thread_id TEXT NOT NULL,
  sequence INTEGER NOT NULL,
  occurred_at TEXT NOT NULL,
  kind TEXT NOT NULL,
  turn_id TEXT,
  item_id TEXT,
  role TEXT,
  title TEXT,
  text TEXT,
  status TEXT,
  payload_json TEXT NOT NULL DEFAULT '{}',
  UNIQUE (thread_id, sequence),
  FOREIGN KEY (thread_id) REFERENCES workspace_threads (id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS workspace_thread_events_thread_occurred_idx
  ON workspace_thread_events (thread_id, occurred_at DESC);

-- An undo may only name one of these records, so it can neither pair two
-- arbitrary checkpoints nor widen a partial apply afterwards.
CREATE TABLE IF NOT EXISTS workspace_thread_apply_operations (
  id TEXT PRIMARY KEY,
  thread_id TEXT NOT NULL,
  workspace_id TEXT NOT NULL,
  pre_apply_checkpoint_id TEXT NOT NULL,
  applied_checkpoint_id TEXT NOT NULL,
  changed_paths_json TEXT NOT NULL DEFAULT '[]',
  status TEXT NOT NULL DEFAULT 'applied',
  created_at TEXT NOT NULL,
  undone_at TEXT,
  UNIQUE (thread_id, pre_apply_checkpoint_id, applied_checkpoint_id),
  FOREIGN KEY (thread_id) REFERENCES workspace_threads (id) ON DELETE CASCADE,
  FOREIGN KEY (workspace_id) REFERENCES workspaces (id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS workspace_thread_apply_operations_lookup_idx
  ON workspace_thread_apply_operations (thread_id, pre_apply_checkpoint_id, applied_checkpoint_id);

-- anchor_json holds a revision, a range and fingerprints, never source text.
CREATE TABLE IF NOT EXISTS workspace_file_comment_threads (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL,
  relative_path TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('open', 'resolved')),
  anchor_state TEXT NOT NULL CHECK (anchor_state IN ('active', 'stale', 'ambiguous')),
  confidence TEXT NOT NULL CHECK (confidence IN ('exact', 'high', 'medium', 'low', 'none')),
  anchor_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  FOREIGN KEY (workspace_id) REFERENCES workspaces (id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS workspace_file_comment_threads_file_idx
  ON workspace_file_comment_threads (workspace_id, relative_path, updated_at DESC);

CREATE INDEX IF NOT EXISTS workspace_file_comment_threads_status_idx
  ON workspace_file_comment_threads (workspace_id, status, updated_at DESC);

CREATE TABLE IF NOT EXISTS workspace_file_comment_messages (
  id TEXT PRIMARY KEY,
  thread_id TEXT NOT NULL,
  sequence INTEGER NOT NULL CHECK (sequence >= 0),
  author TEXT NOT NULL CHECK (author IN ('user', 'assistant', 'system')),
  body TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (thread_id, sequence),
  FOREIGN KEY (thread_id) REFERENCES workspace_file_comment_threads (id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS workspace_file_comment_messages_thread_idx
  ON workspace_file_comment_messages (thread_id, sequence ASC);

-- Derived data, replaced file by file; no row ever holds source text.
CREATE TABLE IF NOT EXISTS workspace_index_files (
  workspace_id TEXT NOT NULL,
  relative_path TEXT NOT NULL,
  revision TEXT NOT NULL,
  size INTEGER NOT NULL,
  language TEXT,
  parser_version TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('indexed', 'skipped', 'error')),
  error TEXT,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (workspace_id, relative_path),
  FOREIGN KEY (workspace_id) REFERENCES workspaces (id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS workspace_index_files_status_idx
  ON workspace_index_files (workspace_id, status, updated_at DESC);

CREATE TABLE IF NOT EXISTS workspace_index_symbols (
  workspace_id TEXT NOT NULL,
  relative_path TEXT NOT NULL,
  symbol_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  kind TEXT NOT NULL,
  start_line INTEGER NOT NULL,
  start_column INTEGER NOT NULL,
  end_line INTEGER NOT NULL,
  end_column INTEGER NOT NULL,
  PRIMARY KEY (workspace_id, relative_path, symbol_id),
  FOREIGN KEY (workspace_id, relative_path)
    REFERENCES workspace_index_files (workspace_id, relative_path) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS workspace_index_symbols_name_idx
  ON workspace_index_symbols (workspace_id, name, relative_path);

CREATE TABLE IF NOT EXISTS workspace_index_imports (
  workspace_id TEXT NOT NULL,
  relative_path TEXT NOT NULL,
  import_id INTEGER NOT NULL,
  kind TEXT NOT NULL,
  source TEXT NOT NULL,
  line INTEGER NOT NULL,
  PRIMARY KEY (workspace_id, relative_path, import_id),
  FOREIGN KEY (workspace_id, relative_path)
    REFERENCES workspace_index_files (workspace_id, relative_path) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS workspace_index_imports_source_idx
  ON workspace_index_imports (workspace_id, source, relative_path);

CREATE TABLE IF NOT EXISTS runtime_meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);

-- Installing a plug-in does not expose it to agents: exposure lives in the
-- capability tables, secrets in the credential store, never here.
CREATE TABLE IF NOT EXISTS plugin_connections (
  id TEXT PRIMARY KEY,
  plugin_id TEXT NOT NULL,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  transport TEXT NOT NULL,
  configuration_json TEXT NOT NULL DEFAULT '{}',
  connected INTEGER NOT NULL DEFAULT 0,
  enabled INTEGER NOT NULL DEFAULT 1,
  health TEXT NOT NULL DEFAULT 'disconnected',
  tool_policy TEXT NOT NULL DEFAULT 'ask',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE INDEX IF NOT EXISTS plugin_connections_plugin_idx
  ON plugin_connections (plugin_id, updated_at DESC);

CREATE TABLE IF NOT EXISTS skills (
  id TEXT PRIMARY KEY,
  slug TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  source_kind TEXT NOT NULL DEFAULT 'created',
  source_path TEXT,
  current_version_id TEXT,
  enabled INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS skill_versions (
  id TEXT PRIMARY KEY,
  skill_id TEXT NOT NULL,
  version INTEGER NOT NULL,
  content_digest TEXT NOT NULL,
  skill_markdown TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (skill_id, version),
  FOREIGN KEY (skill_id) REFERENCES skills (id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS capability_bindings (
  id TEXT PRIMARY KEY,
  capability_kind TEXT NOT NULL,
  capability_id TEXT NOT NULL,
  target_kind TEXT NOT NULL,
  target_id TEXT NOT NULL,
  mode TEXT NOT NULL DEFAULT 'explicit',
  enabled INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  UNIQUE (capability_kind, capability_id, target_kind, target_id)
);

CREATE INDEX IF NOT EXISTS capability_bindings_target_idx
  ON capability_bindings (target_kind, target_id);

CREATE TABLE IF NOT EXISTS capability_selections (
  target_kind TEXT NOT NULL,
  target_id TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (target_kind, target_id)
);

CREATE TABLE IF NOT EXISTS routines (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  prompt TEXT NOT NULL,
  workspace_id TEXT NOT NULL,
  agent TEXT NOT NULL,
  model TEXT,
  effort TEXT,
  execution_mode TEXT NOT NULL DEFAULT 'terminal',
  thread_folder_id TEXT,
  schedule_kind TEXT NOT NULL,
  schedule_value TEXT NOT NULL,
  timezone TEXT NOT NULL,
  permission_mode TEXT NOT NULL DEFAULT 'review',
  overlap_policy TEXT NOT NULL DEFAULT 'skip',
  catchup_policy TEXT NOT NULL DEFAULT 'coalesce',
  enabled INTEGER NOT NULL DEFAULT 1,
  next_fire_at TEXT,
  last_fire_at TEXT,
  consecutive_failures INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  FOREIGN KEY (workspace_id) REFERENCES workspaces (id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS routines_due_idx
  ON routines (enabled, next_fire_at);

CREATE TABLE IF NOT EXISTS routine_runs (
  id TEXT PRIMARY KEY,
  routine_id TEXT NOT NULL,
  scheduled_at TEXT NOT NULL,
  started_at TEXT,
  finished_at TEXT,
  status TEXT NOT NULL,
  trigger_reason TEXT NOT NULL,
  task_id TEXT,
  terminal_id TEXT,
  thread_id TEXT,
  error TEXT,
  snapshot_json TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  FOREIGN KEY (routine_id) REFERENCES routines (id) ON DELETE CASCADE
);

CREATE INDEX IF NOT EXISTS routine_runs_routine_idx
  ON routine_runs (routine_id, created_at DESC);
)sql";

// At most one in-flight run per routine, even with two processes on one data
// folder. SQLite keeps this text as the index's own, which tells an index of
// this shape from a missing one or one of another shape.
constexpr std::string_view active_run_index = R"sql(CREATE UNIQUE INDEX routine_runs_active_routine_idx
  ON routine_runs (routine_id)
  WHERE status IN ('starting', 'running', 'needs-review'))sql";

// A database written by a build without the index may hold several in-flight
// runs of a routine, so the newest of each routine (latest created_at, then
// highest rowid) is kept and the index is built again.
constexpr std::string_view active_run_index_rebuild = R"sql(
DELETE FROM routine_runs
WHERE status IN ('starting', 'running', 'needs-review')
  AND EXISTS (
    SELECT 1
    FROM routine_runs AS newer
    WHERE newer.routine_id = routine_runs.routine_id
      AND newer.status IN ('starting', 'running', 'needs-review')
      AND (newer.created_at > routine_runs.created_at
           OR (newer.created_at = routine_runs.created_at AND newer.rowid > routine_runs.rowid))
  );

DROP INDEX IF EXISTS routine_runs_active_routine_idx;
)sql";

}  // namespace

std::string_view schema_objects_text() { return schema; }

std::string_view active_run_index_text() { return active_run_index; }

const std::string& active_run_index_rebuild_text() {
  static const std::string rebuild = std::string(active_run_index_rebuild) + std::string(active_run_index) + ";\n";
  return rebuild;
}

std::string_view schema_text() {
  static const std::string whole = std::string(schema) + active_run_index_rebuild_text();
  return whole;
}

}  // namespace brindlemoor::storage
