#pragma once
// The journal of the configuration files that guarded writes put into
// working folders. Before a file is written its row names it with the
// SHA-256 of what is written and, when it held something, a copy of that in
// the data folder (owner-only: it may hold the user's own tokens, as the
// file did); when the guard puts the file back, the row and the copy go. The
// next start after a kill puts back what the rows still name.

#include "storage/space_and_recovery/creation_journal.hpp"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace brindlemoor::agents {

// Set once at start, before any agent is launched; until then (and in tests
// that never set it) writes are not journalled.
void journal_config_files_in(std::shared_ptr<storage::DatabaseHandle> database, std::filesystem::path backup_folder);

// Once the application has ended: the journal lets go of the database, the
// program's last hold on it, so that it is closed and its log folded into it
// before the process ends. A guard released after this leaves its row to the
// next start, as after a kill.
void end_config_file_journal();

struct JournalledConfigFile {
  std::string id;
  std::filesystem::path backup;  // empty when the file did not exist
};

// None without a journal; false when the row or the copy cannot be written,
// and then the file must not be written either.
std::expected<std::optional<JournalledConfigFile>, bool> journal_config_file_write(
    const std::filesystem::path& path, std::string_view content, const std::optional<std::string>& previous,
    mode_t mode, bool remove_empty_parent);

// The guard has put the file back (or found it changed): the row and the copy go.
void settle_config_file_write(const JournalledConfigFile& journalled);

struct ConfigFileSweep {
  std::vector<std::string> removed;  // "configuration file <path>" put back as it was
  std::vector<std::string> kept;     // each with why
};

// Every configuration row of the journal: the file put back when it still
// holds what was written, left and named otherwise; the row settled.
storage::StorageResult<ConfigFileSweep> restore_interrupted_config_files(storage::DatabaseHandle& database);

}  // namespace brindlemoor::agents
