#pragma once
// One folder watched, not recursively, for files that another process
// writes there: a reader waits for the next write, creation or move into the
// folder instead of looking again and again.

#include "platform/process/unique_fd.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace brindlemoor::platform {

class FolderChanges {
 public:
  // Fails with a description when the folder cannot be watched.
  static std::expected<FolderChanges, std::string> watch(const std::filesystem::path& folder);

  // Sleeps until an entry of the folder was written, created, moved in or
  // removed since the watch began or the last wait (true), or until
  // `deadline` (false).
  bool wait_until(std::chrono::steady_clock::time_point deadline);

 private:
  explicit FolderChanges(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace brindlemoor::platform
