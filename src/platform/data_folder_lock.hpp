#pragma once
// One program per data folder: an exclusive flock(2) on a lock file in the
// folder, held for the program's life. The kernel drops it when the process
// ends, however it ends, and no child inherits it (its descriptor is
// close-on-exec). The holder writes its pid into the file, and its address
// once it has one, so that a second program can say who holds the folder.

#include "platform/process/unique_fd.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace brindlemoor::platform {

inline constexpr std::string_view data_folder_lock_name = "brindlemoor.lock";

// What the program that holds a folder wrote about itself.
struct DataFolderHolder {
  std::optional<int> pid;
  std::string address;  // empty until it has one
};

struct DataFolderLockError {
  // Set when another program holds the folder; otherwise `error` says why it
  // could not be locked.
  std::optional<DataFolderHolder> holder;
  std::error_code error;
};

// Held while it lives.
class DataFolderLock {
 public:
  using Time = std::chrono::system_clock::time_point;

  DataFolderLock(UniqueFd fd, std::optional<Time> previous_holder_described, Time taken)
      : fd_(std::move(fd)), previous_holder_described_(previous_holder_described), taken_(taken) {}

  // Rewrites what the file says of its holder: this process's pid, and
  // `address` when it is not empty.
  void describe(std::string_view address) const;

  // When the program that held the folder before last wrote about itself:
  // as it started, before it served any request. None when no program held
  // the folder before.
  std::optional<Time> previous_holder_described() const { return previous_holder_described_; }
  // When this program took the folder: the previous holder had ended by then.
  Time taken() const { return taken_; }

 private:
  UniqueFd fd_;
  std::optional<Time> previous_holder_described_;
  Time taken_;
};

// Takes the lock of `folder`, which must exist, without waiting, and writes
// this process's pid into it. A folder another program holds is left as it
// is: the file is only read.
std::expected<DataFolderLock, DataFolderLockError> lock_data_folder(const std::filesystem::path& folder);

}  // namespace brindlemoor::platform
