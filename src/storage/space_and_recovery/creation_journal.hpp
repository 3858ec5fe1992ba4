#pragma once
// The journal of things made outside the database: before a worktree, a
// branch, a folder, a repository or a configuration file is made, or an
// apply starts to change a workspace, a row says what is about to happen, in
// its own committed transaction; each step is noted on the row once it has
// succeeded, and once the record that names the outcome is committed, the
// row goes. A row that outlives its program tells the next start what a
// killed program made, and in which folders its Git ran.

#include "storage/engine/database.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::storage {

// What is made, and so which record names it once the operation is done.
enum class CreationKind : std::uint8_t {
  workspace_worktree,  // a project workspace's worktree and branch; a workspaces row names its path
  workspace_folder,    // a project workspace's plain folder; a workspaces row names its path
  thread_worktree,     // a thread's worktree and branch; the thread's row names it
  run_worktree,        // an agent run's worktree and branch; the run's row names its path
  config_file,         // an agent's configuration file in a working folder; no record names it, the
                       // launch's end puts it back
  thread_apply,        // a thread's changes going into its workspace; the apply's row names it
  run_apply,           // an agent run's changes going into its workspace; the run, once marked applied, names it
  team_worktree,       // a team run's integration worktree and branch; the team run's row names its path
  project_git,         // a project's Git set-up in its folder; the project's row (its id the owner) names it
};

std::string_view creation_kind_text(CreationKind kind);
std::optional<CreationKind> creation_kind_from_text(std::string_view text);

// What a creation has made so far, each noted once Git or the file system
// reported it done: an undo takes back only these.
enum class CreationStep : std::uint8_t {
  branch,      // the branch, made by the program's own "git branch"
  folder,      // the folder at `path`, made by the program where there was none
  worktree,    // the worktree, added by Git in that folder
  repository,  // the ".git" folder at `path`, made by the program for its "git init"
};

class CreationSteps {
 public:
  bool has(CreationStep step) const { return (done_ & bit(step)) != 0; }
  void add(CreationStep step) { done_ = static_cast<std::uint8_t>(done_ | bit(step)); }
  bool empty() const { return done_ == 0; }

  friend bool operator==(const CreationSteps&, const CreationSteps&) = default;

 private:
  static std::uint8_t bit(CreationStep step) { return static_cast<std::uint8_t>(1U << static_cast<unsigned>(step)); }
  std::uint8_t done_ = 0;
};

// The stored form: the steps' names in the order of CreationStep, joined by
// spaces ("branch folder worktree"); a name not known is passed over.
std::string creation_steps_text(const CreationSteps& steps);
CreationSteps creation_steps_from_text(std::string_view text);

struct CreationEntry {
  // Every member has its initializer, so that an entry is written with only
  // the members its kind uses.
  std::string id{};  // given by record_creation
  CreationKind kind = CreationKind::workspace_worktree;
  std::string owner_id{};      // the thread or run whose row will name it; empty for workspaces and files
  std::string repository{};    // the repository whose Git makes the worktree and branch; empty for a folder
  std::string path{};          // the folder about to be made
  std::string branch{};        // empty when no branch is made
  std::string base_commit{};   // the commit the branch starts at; for an apply, its pre-apply checkpoint's id
  std::string stop_folder{};   // empty folders above `path` go up to here, not further; may be empty
  std::string content_hash{};  // a configuration file: the SHA-256 (hex) of what is written
  std::string backup_path{};   // a configuration file: the copy of what it held; empty when it did not exist
  std::int64_t file_mode = 0;  // a configuration file: the permissions it had, and takes back
  std::string created_at{};
  // None on a row that a build which noted no steps left: what it made can
  // only be judged from what is found.
  std::optional<CreationSteps> steps = CreationSteps{};

  friend bool operator==(const CreationEntry&, const CreationEntry&) = default;
};

// The table, for the migrations; running it again changes nothing.
std::string_view creation_journal_schema_text();

// Writes the entry under a new id (and the time now) and gives the id.
StorageResult<std::string> record_creation(DatabaseHandle& handle, CreationEntry entry);

// Adds the step to the entry, then to its row; the entry keeps the step
// even when the row cannot be written, since this program saw it made.
StorageResult<void> note_creation_step(DatabaseHandle& handle, CreationEntry& entry, CreationStep step);

// The operation is done with what the row names: it is named by its record,
// or was taken away again.
StorageResult<void> settle_creation(DatabaseHandle& handle, std::string_view id);

// Every row, oldest first.
StorageResult<std::vector<CreationEntry>> list_creations(DatabaseHandle& handle);

}  // namespace brindlemoor::storage
