#pragma once
// One folder watched, not recursively, for files that another process
// writes there: a reader waits for the next write, creation or move into the
// folder instead of looking again and again.

#include "platform/process/unique_fd.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>

namespace brindlemoor::platform {

// What counts as a write: a file closed after writing, or every write, for
// a file its writer keeps open (another program's database).
enum class FolderWrites { closed_files, every_write };

class FolderChanges {
 public:
  // Fails with a description when the folder cannot be watched.
  static std::expected<FolderChanges, std::string> watch(const std::filesystem::path& folder,
                                                         FolderWrites writes = FolderWrites::closed_files);

  // Sleeps until an entry of the folder was written, created, moved in or
  // removed since the watch began or the last wait (true), or until
  // `deadline` or a stop request (false).
  bool wait_until(std::chrono::steady_clock::time_point deadline, const std::stop_token& stop = {});

 private:
  explicit FolderChanges(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace brindlemoor::platform
