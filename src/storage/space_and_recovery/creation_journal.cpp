#include "storage/space_and_recovery/creation_journal.hpp"

#include "storage/engine/row_loop.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace brindlemoor::storage {

namespace {

constexpr std::array<std::string_view, 9> kind_texts = {"workspace-worktree", "workspace-folder", "thread-worktree",
                                                        "run-worktree",       "config-file",      "thread-apply",
                                                        "run-apply",          "team-worktree",    "project-git"};

constexpr std::array<std::string_view, 4> step_texts = {"branch", "folder", "worktree", "repository"};

// A rowid table: rows are few and short-lived, and their order of writing is
// the order in which a start goes through them.
constexpr std::string_view journal_table = R"sql(
CREATE TABLE IF NOT EXISTS creation_journal (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  owner_id TEXT NOT NULL DEFAULT '',
  repository_path TEXT NOT NULL DEFAULT '',
  path TEXT NOT NULL,
  branch_name TEXT NOT NULL DEFAULT '',
  base_commit TEXT NOT NULL DEFAULT '',
  stop_folder TEXT NOT NULL DEFAULT '',
  content_hash TEXT NOT NULL DEFAULT '',
  backup_path TEXT NOT NULL DEFAULT '',
  file_mode INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  steps TEXT
);
)sql";

// The columns in the order of the listing's SELECT, kind (1), mode (11) and
// steps (12) apart. Steps are NULL on the rows of a build that noted none.
StorageResult<CreationEntry> read_entry(const Statement& row) {
  CreationEntry entry;
  const std::array<std::pair<int, std::string*>, 10> texts = {{{0, &entry.id},
                                                               {2, &entry.owner_id},
                                                               {3, &entry.repository},
                                                               {4, &entry.path},
                                                               {5, &entry.branch},
                                                               {6, &entry.base_commit},
                                                               {7, &entry.stop_folder},
                                                               {8, &entry.content_hash},
                                                               {9, &entry.backup_path},
                                                               {10, &entry.created_at}}};
  for (const auto& [position, member] : texts) {
    auto text = row.text(position);
    if (!text) return std::unexpected(std::move(text.error()));
    *member = std::move(*text);
  }
  auto mode = row.int64(11);
  if (!mode) return std::unexpected(std::move(mode.error()));
  entry.file_mode = *mode;
  auto steps = row.optional_text(12);
  if (!steps) return std::unexpected(std::move(steps.error()));
  entry.steps = steps->transform([](const std::string& text) { return creation_steps_from_text(text); });
  auto kind = row.text(1);
  if (!kind) return std::unexpected(std::move(kind.error()));
  const auto parsed = creation_kind_from_text(*kind);
  if (!parsed) return std::unexpected(StorageError::data_invalid("kind: " + *kind));
  entry.kind = *parsed;
  return entry;
}

}  // namespace

std::string_view creation_kind_text(CreationKind kind) { return kind_texts[static_cast<std::size_t>(kind)]; }

std::optional<CreationKind> creation_kind_from_text(std::string_view text) {
  for (std::size_t index = 0; index < kind_texts.size(); ++index) {
    if (kind_texts[index] == text) return static_cast<CreationKind>(index);
  }
  return std::nullopt;
}

std::string creation_steps_text(const CreationSteps& steps) {
  std::string text;
  for (std::size_t index = 0; index < step_texts.size(); ++index) {
    if (!steps.has(static_cast<CreationStep>(index))) continue;
    if (!text.empty()) text += ' ';
    text += step_texts[index];
  }
  return text;
}

CreationSteps creation_steps_from_text(std::string_view text) {
  CreationSteps steps;
  for (std::size_t start = 0; start < text.size();) {
    const auto end = std::min(text.find(' ', start), text.size());
    const auto known = std::ranges::find(step_texts, text.substr(start, end - start));
    if (known != step_texts.end()) steps.add(static_cast<CreationStep>(known - step_texts.begin()));
    start = end + 1;
  }
  return steps;
}

std::string_view creation_journal_schema_text() { return journal_table; }

StorageResult<std::string> record_creation(DatabaseHandle& handle, CreationEntry entry) {
  entry.id = support::new_uuid_text();
  entry.created_at = support::now_rfc3339();
  auto db = lock_database(handle);
  if (!db) return std::unexpected(std::move(db.error()));
  // One statement outside any transaction commits on its own, before the
  // caller goes on to make what it names.
  auto written = db->connection().execute(
      "INSERT INTO creation_journal (id, kind, owner_id, repository_path, path, branch_name, base_commit, "
      "stop_folder, content_hash, backup_path, created_at, file_mode, steps) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      entry.id, creation_kind_text(entry.kind), entry.owner_id, entry.repository, entry.path, entry.branch,
      entry.base_commit, entry.stop_folder, entry.content_hash, entry.backup_path, entry.created_at, entry.file_mode,
      entry.steps.transform(creation_steps_text));
  if (!written) return std::unexpected(std::move(written.error()));
  return std::move(entry.id);
}

StorageResult<void> note_creation_step(DatabaseHandle& handle, CreationEntry& entry, CreationStep step) {
  if (!entry.steps) entry.steps = CreationSteps{};
  entry.steps->add(step);
  auto db = lock_database(handle);
  if (!db) return std::unexpected(std::move(db.error()));
  // Its own commit, as the row's: the step is known from now on, whatever
  // stops the program next.
  auto written = db->connection().execute("UPDATE creation_journal SET steps = ? WHERE id = ?",
                                          creation_steps_text(*entry.steps), entry.id);
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

StorageResult<void> settle_creation(DatabaseHandle& handle, std::string_view id) {
  auto db = lock_database(handle);
  if (!db) return std::unexpected(std::move(db.error()));
  auto removed = db->connection().execute("DELETE FROM creation_journal WHERE id = ?", id);
  if (!removed) return std::unexpected(std::move(removed.error()));
  return {};
}

StorageResult<std::vector<CreationEntry>> list_creations(DatabaseHandle& handle) {
  auto db = lock_database(handle);
  if (!db) return std::unexpected(std::move(db.error()));
  auto rows = db->connection().prepare(
      "SELECT id, kind, owner_id, repository_path, path, branch_name, base_commit, stop_folder, content_hash, "
      "backup_path, created_at, file_mode, steps "
      "FROM creation_journal ORDER BY rowid");
  if (!rows) return std::unexpected(std::move(rows.error()));
  return collect_rows(*rows, read_entry);
}

}  // namespace brindlemoor::storage
