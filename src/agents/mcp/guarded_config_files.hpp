#pragma once
// Configuration files written into a working folder for a launched agent and
// put back when the launch ends: the user's own version returns, a file that
// did not exist goes again, and a file someone changed meanwhile is left as
// it is. Launches that write the same file with the same bytes share one
// guard; one with other bytes is refused while the first lives.

#include "agents/mcp/mcp_config_error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sys/types.h>

namespace brindlemoor::agents {

inline constexpr std::size_t max_config_file_bytes = 32768;

struct GuardedConfigFiles;
class ConfigFileRegistry;

// A shared handle on the files one write recorded. Copies share them; when
// the last handle is released the files are restored, in the releasing
// thread, before the release returns. A default-constructed guard holds
// nothing.
class ConfigFileGuard {
 public:
  ConfigFileGuard() = default;
  ConfigFileGuard(const ConfigFileGuard&) = default;
  ConfigFileGuard(ConfigFileGuard&&) noexcept = default;
  ConfigFileGuard& operator=(const ConfigFileGuard& other);
  ConfigFileGuard& operator=(ConfigFileGuard&& other) noexcept;
  ~ConfigFileGuard();

  // Lets go of this handle now; restores when it was the last.
  void release() noexcept;
  bool holds_files() const { return files_ != nullptr; }

  // True when both handles share one guard.
  friend bool operator==(const ConfigFileGuard& a, const ConfigFileGuard& b) { return a.files_ == b.files_; }

 private:
  friend class ConfigFileRegistry;
  explicit ConfigFileGuard(std::shared_ptr<GuardedConfigFiles> files) : files_(std::move(files)) {}

  std::shared_ptr<GuardedConfigFiles> files_;
};

// The full path to write `relative` under `root`, with its folders created,
// or none. `relative` must be relative and free of "..", roots and drive
// prefixes ("/" and "\" both separate); no folder on the way and not the
// file itself may be a symbolic link. Folders created before a refusal stay.
std::optional<std::filesystem::path> resolve_config_file_path(const std::filesystem::path& root,
                                                              const std::filesystem::path& relative);

// Writes `content` (at most max_config_file_bytes) to a path given by
// resolve_config_file_path and records what the file held before (a file of
// more than max_config_file_bytes is refused untouched). A new file is
// readable by its owner only; an existing one keeps its permissions. With
// `remove_empty_parent`, restoring a file that did not exist also removes
// its folder when that is then empty.
std::expected<ConfigFileGuard, McpConfigError> write_guarded_config_file(std::filesystem::path path,
                                                                         std::string content, bool remove_empty_parent);

enum class PutBack : std::uint8_t {
  restored,    // the earlier content is back, or the file is gone as it had not been there
  changed,     // the file no longer holds what was written, or is gone: left as it is
  unreadable,  // its folder or the file cannot be used without passing a link: left as it is
};

// Puts a written file back as it was: `previous` written again with `mode`,
// or, without one, the file removed (and its folder with it when
// `remove_empty_parent` and it is then empty); only while `is_as_written`
// holds for what the file holds now.
PutBack put_back_config_file(const std::filesystem::path& path,
                             const std::function<bool(std::string_view)>& is_as_written,
                             const std::optional<std::string>& previous, mode_t mode, bool remove_empty_parent);

}  // namespace brindlemoor::agents
