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
#include <string_view>
#include <vector>

namespace brindlemoor::platform {

// What counts as a write: a file closed after writing, or every write, for
// a file its writer keeps open (another program's database). Every write
// leaves out the closing: a file written was reported at its writes, and one
// only opened for writing, as SQLite opens a database's log even to read it,
// was not written to.
enum class FolderWrites { closed_files, every_write };

class FolderChanges {
 public:
  // Fails with a description when the folder cannot be watched. Changes to
  // the `ignored` entries wake no reader: files that a reader changes too.
  static std::expected<FolderChanges, std::string> watch(const std::filesystem::path& folder,
                                                         FolderWrites writes = FolderWrites::closed_files,
                                                         std::vector<std::string> ignored = {});

  // Sleeps until an entry of the folder was written, created, moved in or
  // removed since the watch began or the last wait (true), or until
  // `deadline` or a stop request (false).
  bool wait_until(std::chrono::steady_clock::time_point deadline, const std::stop_token& stop = {});

 private:
  FolderChanges(UniqueFd fd, std::vector<std::string> ignored) : fd_(std::move(fd)), ignored_(std::move(ignored)) {}
  // Whether the events read from the watch name an entry that is not ignored.
  bool counts(std::string_view events) const;

  UniqueFd fd_;
  std::vector<std::string> ignored_;
};

}  // namespace brindlemoor::platform
