#include "agents/mcp/config_file_journal.hpp"

#include "agents/mcp/config_file_io.hpp"
#include "agents/mcp/guarded_config_files.hpp"
#include "support/encoding/sha256.hpp"
#include "support/random/uuid.hpp"

#include <fmt/format.h>

#include <mutex>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace brindlemoor::agents {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t max_backup_bytes = 32768;

struct Journal {
  std::mutex mutex;
  std::shared_ptr<storage::DatabaseHandle> database;  // guarded by mutex
  fs::path backup_folder;                             // guarded by mutex
};

// Never destroyed: a guard released late in the process's exit still finds it.
Journal& journal() {
  static auto* instance = new Journal;
  return *instance;
}

std::pair<std::shared_ptr<storage::DatabaseHandle>, fs::path> journal_target() {
  auto& target = journal();
  std::lock_guard lock(target.mutex);
  return {target.database, target.backup_folder};
}

// The copy of what the file held, owner-only, named after the row.
std::optional<fs::path> write_backup(const fs::path& folder, const std::string& name, std::string_view content) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  const platform::UniqueFd opened = open_folder_without_links(folder);
  if (!opened.valid() || !write_file_at(opened.get(), name, content, 0600)) return std::nullopt;
  return folder / name;
}

std::optional<std::string> read_backup(const fs::path& backup) {
  const platform::UniqueFd folder = open_folder_without_links(backup.parent_path());
  if (!folder.valid()) return std::nullopt;
  auto read = read_file_at(folder.get(), backup.filename().native(), max_backup_bytes);
  if (!read || !*read) return std::nullopt;
  return std::move((*read)->content);
}

void remove_backup(const fs::path& backup) {
  if (!backup.empty()) ::unlink(backup.c_str());
}

}  // namespace

void journal_config_files_in(std::shared_ptr<storage::DatabaseHandle> database, fs::path backup_folder) {
  auto& target = journal();
  std::lock_guard lock(target.mutex);
  target.database = std::move(database);
  target.backup_folder = std::move(backup_folder);
}

void end_config_file_journal() {
  auto& target = journal();
  std::lock_guard lock(target.mutex);
  target.database.reset();
}

std::expected<std::optional<JournalledConfigFile>, bool> journal_config_file_write(
    const fs::path& path, std::string_view content, const std::optional<std::string>& previous, mode_t mode,
    bool remove_empty_parent) {
  const auto [database, backup_folder] = journal_target();
  if (!database) return std::nullopt;
  storage::CreationEntry entry{.kind = storage::CreationKind::config_file,
                               .path = path.string(),
                               .stop_folder = remove_empty_parent ? path.parent_path().string() : std::string(),
                               .content_hash = support::sha256_hex(content),
                               .file_mode = static_cast<std::int64_t>(mode)};
  // The copy is made before the row, so that no row ever names a copy that
  // was never made.
  const std::string name = "config-" + support::new_uuid_text();
  JournalledConfigFile journalled;
  if (previous) {
    auto backup = write_backup(backup_folder, name, *previous);
    if (!backup) return std::unexpected(false);
    journalled.backup = std::move(*backup);
    entry.backup_path = journalled.backup.string();
  }
  auto id = storage::record_creation(*database, std::move(entry));
  if (!id) {
    remove_backup(journalled.backup);
    return std::unexpected(false);
  }
  journalled.id = std::move(*id);
  return journalled;
}

void settle_config_file_write(const JournalledConfigFile& journalled) {
  const auto [database, ignored] = journal_target();
  // A row left here is put back at the next start, which finds the file
  // restored already and leaves it.
  if (database && storage::settle_creation(*database, journalled.id)) remove_backup(journalled.backup);
}

storage::StorageResult<ConfigFileSweep> restore_interrupted_config_files(storage::DatabaseHandle& database) {
  auto entries = storage::list_creations(database);
  if (!entries) return std::unexpected(std::move(entries.error()));
  ConfigFileSweep sweep;
  for (const auto& entry : *entries) {
    if (entry.kind != storage::CreationKind::config_file) continue;
    const auto keep = [&](std::string_view why) { sweep.kept.push_back(fmt::format("{} ({})", entry.path, why)); };
    std::optional<std::string> previous;
    if (!entry.backup_path.empty()) previous = read_backup(entry.backup_path);
    if (!entry.backup_path.empty() && !previous) {
      keep("the copy of what it held is gone");
    } else {
      const auto put_back = put_back_config_file(
          entry.path, [&](std::string_view current) { return support::sha256_hex(current) == entry.content_hash; },
          previous, static_cast<mode_t>(entry.file_mode), !entry.stop_folder.empty());
      if (put_back == PutBack::restored) {
        sweep.removed.push_back("configuration file " + entry.path);
      } else {
        keep(put_back == PutBack::changed ? "no longer as it was written" : "it cannot be reached without a link");
      }
    }
    if (auto settled = storage::settle_creation(database, entry.id); !settled) {
      return std::unexpected(std::move(settled.error()));
    }
    remove_backup(entry.backup_path);
  }
  return sweep;
}

}  // namespace brindlemoor::agents
