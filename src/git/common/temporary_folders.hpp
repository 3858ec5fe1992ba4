#pragma once
// Private places in the system temporary folder for snapshot and patch work,
// named so that concurrent users (also in other processes) never share one.

#include "git/common/git_error.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace brindlemoor::git {

inline constexpr std::string_view checkpoint_index_prefix = "brindlemoor-checkpoint";
inline constexpr std::string_view preview_index_prefix = "brindlemoor-preview";
inline constexpr std::string_view partial_baseline_index_prefix = "brindlemoor-partial-baseline";

// This process's id and the time in whole nanoseconds since 1970 (0 before
// it), joined by "-".
std::string process_and_time_name();

// A folder that only this user can enter, for files no one else may read or
// plant: a private index file for GIT_INDEX_FILE (so that staging a snapshot
// never touches the user's own index), or a patch of workspace contents. The
// folder is removed with everything in it when the object goes; a failure to
// remove it is ignored.
class PrivateTemporaryFolder {
 public:
  PrivateTemporaryFolder(PrivateTemporaryFolder&& other) noexcept;
  PrivateTemporaryFolder& operator=(PrivateTemporaryFolder&&) = delete;
  PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
  PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;
  ~PrivateTemporaryFolder();

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path index_file() const { return folder_ / "index"; }
  // Keeps the folder when the object goes (it holds what must not be lost)
  // and answers where it is.
  std::filesystem::path keep() { return std::exchange(folder_, {}); }

 private:
  friend std::expected<PrivateTemporaryFolder, std::error_code> make_private_temporary_folder(std::string_view prefix);
  explicit PrivateTemporaryFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

  std::filesystem::path folder_;
};

// "<prefix>-<pid>-<nanoseconds>-XXXXXX" in the system temporary folder,
// created by mkdtemp: a new folder of mode 0700, never one that existed
// before, so no other user can foresee or take its place.
std::expected<PrivateTemporaryFolder, std::error_code> make_private_temporary_folder(std::string_view prefix);

// The same for a snapshot's index; a folder that cannot be made is
// "invalidGitInput".
std::expected<PrivateTemporaryFolder, GitCommandError> make_temporary_index_folder(std::string_view prefix);

// Removes a folder and everything in it, never following a link inside it.
// Returns the failure, if any, for the caller to report or ignore.
std::error_code remove_folder_tree(const std::filesystem::path& folder);

}  // namespace brindlemoor::git
