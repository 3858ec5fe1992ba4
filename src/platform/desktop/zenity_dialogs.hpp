#pragma once
// File dialogs shown by the `zenity` program. Without it, or without a
// display for it to open its window on, every call is unavailable.

#include "platform/desktop/file_dialogs.hpp"
#include "platform/desktop/program_environment.hpp"

namespace brindlemoor::platform {

class ZenityDialogs final : public FileDialogs {
 public:
  explicit ZenityDialogs(ProgramEnvironment environment = {}) : environment_(std::move(environment)) {}

  DialogOutcome save_file(const SaveDialogOptions& options) override;
  DialogOutcome pick_folder() override;

 private:
  DialogOutcome run(std::vector<std::string> arguments) const;

  ProgramEnvironment environment_;
};

// zenity's arguments for a save dialog, after "--file-selection".
std::vector<std::string> zenity_save_arguments(const SaveDialogOptions& options);

}  // namespace brindlemoor::platform
