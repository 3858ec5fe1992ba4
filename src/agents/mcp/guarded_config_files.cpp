#include "agents/mcp/guarded_config_files.hpp"

#include "agents/mcp/config_file_io.hpp"
#include "agents/mcp/config_file_journal.hpp"

#include <map>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlemoor::agents {

namespace fs = std::filesystem;

namespace {

// What a file a guard wrote held before, to put back on release.
struct GuardedConfigFile {
  fs::path path;
  std::string written_content;
  std::optional<std::string> previous_content;
  mode_t previous_mode = 0;
  bool remove_empty_parent = false;
  std::optional<JournalledConfigFile> journal;  // settled once the file is put back
};

void remove_empty_folder(const fs::path& folder) {
  const platform::UniqueFd parent = open_folder_without_links(folder.parent_path());
  if (parent.valid()) ::unlinkat(parent.get(), folder.filename().c_str(), AT_REMOVEDIR);
}

// Puts one file back unless someone changed, replaced or deleted it since it
// was written. Nothing is reported: a file that cannot be handled is left.
void restore_agent_config_file(const GuardedConfigFile& file) {
  static_cast<void>(put_back_config_file(
      file.path, [&](std::string_view current) { return current == file.written_content; }, file.previous_content,
      file.previous_mode, file.remove_empty_parent));
  if (file.journal) settle_config_file_write(*file.journal);
}

bool is_drive_prefix(std::string_view text) {
  return text.size() >= 2 && text[1] == ':' &&
         ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
}

// The plain names of a relative path, or none for anything that could lead
// elsewhere: a root, a drive prefix or "..".
std::optional<std::vector<std::string>> relative_names(std::string_view text) {
  if (text.starts_with('/') || text.starts_with('\\') || is_drive_prefix(text)) return std::nullopt;
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of("/\\", start), text.size());
    const std::string_view name = text.substr(start, end - start);
    if (name == "..") return std::nullopt;
    if (!name.empty() && name != ".") names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

}  // namespace

struct GuardedConfigFiles {
  std::vector<GuardedConfigFile> files;

  // Runs when the last handle goes, with the registry lock held, so that a
  // new write of the same path never records a half-restored file.
  ~GuardedConfigFiles() {
    for (auto file = files.rbegin(); file != files.rend(); ++file) restore_agent_config_file(*file);
  }
};

// Which live guard wrote which path. Entries never keep a guard alive; the
// entries of released guards are pruned at the next write. Every release of
// a handle takes the lock too, so a guard is only ever restored under it.
class ConfigFileRegistry {
 public:
  // Never destroyed, so a guard released late in the process's exit still
  // finds it.
  static ConfigFileRegistry& instance() {
    static auto* registry = new ConfigFileRegistry;
    return *registry;
  }

  std::mutex& mutex() { return mutex_; }

  std::expected<ConfigFileGuard, McpConfigError> write(fs::path path, std::string content, bool remove_empty_parent) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [](const auto& entry) { return entry.second.expired(); });

    if (const auto found = entries_.find(path); found != entries_.end()) {
      // Its holders can only let go under the lock held here, so this handle
      // is never the last one and goes without restoring anything.
      auto alive = found->second.lock();
      if (alive && alive->files.front().written_content == content) return ConfigFileGuard(std::move(alive));
      if (alive) return std::unexpected(McpConfigError::invalid);
    }

    const std::string name = path.filename().native();
    if (name.empty() || name == "." || name == "..") return std::unexpected(McpConfigError::invalid);
    const platform::UniqueFd folder = open_folder_without_links(path.parent_path());
    if (!folder.valid()) return std::unexpected(McpConfigError::invalid);
    auto previous = read_file_at(folder.get(), name, max_config_file_bytes);
    if (!previous) return std::unexpected(McpConfigError::invalid);
    // Configuration may carry the user's own tokens: a new file is the owner's only.
    const mode_t mode = *previous ? (*previous)->mode : 0600;
    const auto previous_content =
        *previous ? std::optional<std::string>(std::move((*previous)->content)) : std::nullopt;
    // Journalled before it is written, so that a kill while the agent runs
    // leaves the next start what it needs to put the file back.
    auto journalled = journal_config_file_write(path, content, previous_content, mode, remove_empty_parent);
    if (!journalled) return std::unexpected(McpConfigError::invalid);
    if (!write_file_at(folder.get(), name, content, mode)) {
      if (*journalled) settle_config_file_write(**journalled);
      return std::unexpected(McpConfigError::invalid);
    }

    auto files = std::make_shared<GuardedConfigFiles>();
    files->files.push_back(GuardedConfigFile{
        .path = path,
        .written_content = std::move(content),
        .previous_content = std::move(previous_content),
        .previous_mode = mode,
        .remove_empty_parent = remove_empty_parent,
        .journal = std::move(*journalled)});
    entries_[std::move(path)] = files;
    return ConfigFileGuard(std::move(files));
  }

 private:
  std::mutex mutex_;
  std::map<fs::path, std::weak_ptr<GuardedConfigFiles>> entries_;
};

ConfigFileGuard& ConfigFileGuard::operator=(const ConfigFileGuard& other) {
  auto copy = other.files_;
  release();
  files_ = std::move(copy);
  return *this;
}

ConfigFileGuard& ConfigFileGuard::operator=(ConfigFileGuard&& other) noexcept {
  if (this != &other) {
    auto moved = std::move(other.files_);
    release();
    files_ = std::move(moved);
  }
  return *this;
}

ConfigFileGuard::~ConfigFileGuard() { release(); }

void ConfigFileGuard::release() noexcept {
  if (!files_) return;
  std::lock_guard lock(ConfigFileRegistry::instance().mutex());
  files_.reset();
}

PutBack put_back_config_file(const fs::path& path, const std::function<bool(std::string_view)>& is_as_written,
                             const std::optional<std::string>& previous, mode_t mode, bool remove_empty_parent) {
  const platform::UniqueFd folder = open_folder_without_links(path.parent_path());
  if (!folder.valid()) return PutBack::unreadable;
  const std::string name = path.filename().native();
  const auto current = read_file_at(folder.get(), name, max_config_file_bytes);
  if (!current) return PutBack::unreadable;
  if (!*current || !is_as_written((*current)->content)) return PutBack::changed;
  if (previous) return write_file_at(folder.get(), name, *previous, mode) ? PutBack::restored : PutBack::unreadable;
  if (::unlinkat(folder.get(), name.c_str(), 0) != 0) return PutBack::unreadable;
  if (remove_empty_parent) remove_empty_folder(path.parent_path());
  return PutBack::restored;
}

std::optional<fs::path> resolve_config_file_path(const fs::path& root, const fs::path& relative) {
  if (relative.is_absolute()) return std::nullopt;
  const auto names = relative_names(relative.native());
  if (!names || names->empty()) return std::nullopt;
  std::error_code error;
  const fs::path canonical_root = fs::canonical(root, error);
  if (error) return std::nullopt;

  // Folders are made and entered without following links, so every folder
  // on the way lies inside the root.
  const std::vector<std::string> folders(names->begin(), names->end() - 1);
  const platform::UniqueFd parent = create_folders_without_links(open_folder_without_links(canonical_root), folders);
  if (!parent.valid()) return std::nullopt;
  struct stat facts {};
  if (::fstatat(parent.get(), names->back().c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(facts.st_mode)) {
    return std::nullopt;
  }

  fs::path resolved = canonical_root;
  for (const auto& name : *names) resolved /= name;
  return resolved;
}

std::expected<ConfigFileGuard, McpConfigError> write_guarded_config_file(fs::path path, std::string content,
                                                                         bool remove_empty_parent) {
  if (content.size() > max_config_file_bytes) return std::unexpected(McpConfigError::invalid);
  return ConfigFileRegistry::instance().write(std::move(path), std::move(content), remove_empty_parent);
}

}  // namespace brindlemoor::agents
