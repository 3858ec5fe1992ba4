#include "platform/desktop/xdg_known_folders.hpp"

#include <system_error>
#include <utility>

namespace brindlemoor::platform {

FolderOutcome XdgKnownFolders::base_folder(const char* variable, const char* below_home) const {
  if (auto value = environment_.get(variable)) {
    std::filesystem::path folder(std::move(*value));
    if (folder.is_absolute()) return folder;
  }
  auto home = environment_.get("HOME");
  if (!home) return std::unexpected(DesktopError{DesktopFailure::unavailable, "HOME is not set"});
  // Joined as text, as `/` would join them, so the path is split only once.
  std::string folder = std::move(*home);
  if (!folder.ends_with('/')) folder += '/';
  folder += below_home;
  return std::filesystem::path(std::move(folder));
}

FolderOutcome XdgKnownFolders::user_data() const { return base_folder("XDG_DATA_HOME", ".local/share"); }

FolderOutcome XdgKnownFolders::user_cache() const { return base_folder("XDG_CACHE_HOME", ".cache"); }

FolderOutcome XdgKnownFolders::executable_folder() const {
  // The kernel fixes the link when the program starts; reading it is two
  // system calls that the front end's first command pays on every call.
  static const FolderOutcome folder = []() -> FolderOutcome {
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected(DesktopError{DesktopFailure::unavailable, "the program's path is unknown"});
    return program.parent_path();
  }();
  return folder;
}

FolderOutcome XdgKnownFolders::temporary() const {
  return std::filesystem::path(environment_.get("TMPDIR").value_or("/tmp"));
}

}  // namespace brindlemoor::platform
