#pragma once
// The known folders of the XDG base directory rules: $XDG_DATA_HOME (else
// ~/.local/share) and $XDG_CACHE_HOME (else ~/.cache), where a relative value
// counts as unset; $TMPDIR, else /tmp. A folder is answered as named, even
// when it is not absolute: judging that is the caller's business.

#include "platform/desktop/known_folders.hpp"
#include "platform/desktop/program_environment.hpp"

namespace brindlemoor::platform {

class XdgKnownFolders final : public KnownFolders {
 public:
  explicit XdgKnownFolders(ProgramEnvironment environment = {}) : environment_(std::move(environment)) {}

  FolderOutcome user_data() const override;
  FolderOutcome user_cache() const override;
  FolderOutcome executable_folder() const override;
  FolderOutcome temporary() const override;

 private:
  FolderOutcome base_folder(const char* variable, const char* below_home) const;

  ProgramEnvironment environment_;
};

}  // namespace brindlemoor::platform
