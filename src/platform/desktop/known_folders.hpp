#pragma once
// The user's folders that the application keeps its own folders in, as the
// platform names them. Nothing here creates a folder.

#include "platform/desktop/desktop_error.hpp"

#include <expected>
#include <filesystem>

namespace brindlemoor::platform {

using FolderOutcome = std::expected<std::filesystem::path, DesktopError>;

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  virtual FolderOutcome user_data() const = 0;          // lasting per-user data
  virtual FolderOutcome user_cache() const = 0;         // per-machine data that may be rebuilt
  virtual FolderOutcome executable_folder() const = 0;  // the folder of the running program
  virtual FolderOutcome temporary() const = 0;
};

}  // namespace brindlemoor::platform
