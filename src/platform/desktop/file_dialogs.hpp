#pragma once
// The system's file dialogs. Each call blocks its thread until the user
// closes the dialog, so callers run it on the blocking pool; several may be
// open at once.

#include "platform/desktop/desktop_error.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brindlemoor::platform {

struct FileTypeFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots
};

struct SaveDialogOptions {
  std::string title;
  std::optional<std::string> file_name;         // proposed name
  std::optional<std::filesystem::path> folder;  // starting folder
  std::vector<FileTypeFilter> filters;
};

// A location the dialog reported as a URL rather than as a path.
struct ChosenUrl {
  std::string url;
};

using DialogChoice = std::variant<std::filesystem::path, ChosenUrl>;

// None when the user cancelled.
using DialogOutcome = std::expected<std::optional<DialogChoice>, DesktopError>;

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual DialogOutcome save_file(const SaveDialogOptions& options) = 0;
  // Picks one folder; no title or starting folder is set.
  virtual DialogOutcome pick_folder() = 0;
};

}  // namespace brindlemoor::platform
