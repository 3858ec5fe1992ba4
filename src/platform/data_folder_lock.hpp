#pragma once
// One program per data folder: an exclusive flock(2) on a lock file in the
// folder, held for the program's life. The kernel drops it when the process
// ends, however it ends, and no child inherits it (its descriptor is
// close-on-exec). The holder writes its pid into the file, and its address
// once it has one, so that a second program can say who holds the folder.

#include "platform/process/unique_fd.hpp"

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
  explicit DataFolderLock(UniqueFd fd) : fd_(std::move(fd)) {}

  // Rewrites what the file says of its holder: this process's pid, and
  // `address` when it is not empty.
  void describe(std::string_view address) const;

 private:
  UniqueFd fd_;
};

// Takes the lock of `folder`, which must exist, without waiting, and writes
// this process's pid into it. A folder another program holds is left as it
// is: the file is only read.
std::expected<DataFolderLock, DataFolderLockError> lock_data_folder(const std::filesystem::path& folder);

}  // namespace brindlemoor::platform
