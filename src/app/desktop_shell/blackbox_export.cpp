#include "app/desktop_shell/blackbox_export.hpp"

#include "app/desktop_shell/save_dialog.hpp"
#include "files/desktop/desktop_paths.hpp"
#include "platform/atomic_file.hpp"
#include "platform/desktop/desktop_services.hpp"
#include "support/text/utf8.hpp"
#include "workspaces/records/record_ids.hpp"

#include <array>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

namespace brindlemoor::app {
namespace {

namespace fs = std::filesystem;

bool is_valid_export_name(std::string_view name) {
  return !name.empty() && name.size() <= max_blackbox_export_name_bytes && !workspaces::has_control_character(name);
}

// A replaced file keeps its permissions; a new one gets the usual 0666 less
// the umask.
fs::perms permissions_for(const fs::path& target) {
  struct stat metadata {};
  if (::stat(target.c_str(), &metadata) == 0 && S_ISREG(metadata.st_mode)) {
    return static_cast<fs::perms>(metadata.st_mode) & fs::perms::mask;
  }
  using enum fs::perms;
  return owner_read | owner_write | group_read | group_write | others_read | others_write;
}

}  // namespace

std::span<const std::string_view> enum_names(support::Tag<BlackboxExportFormat>) {
  static constexpr std::array<std::string_view, 2> names{"json", "markdown"};
  return names;
}

const support::RecordReader<SaveBlackboxExportRequest>& record_reader(support::Tag<SaveBlackboxExportRequest>) {
  using R = SaveBlackboxExportRequest;
  static const support::RecordReader<R> reader(
      "SaveBlackboxExportRequest", support::UnknownKeys::refuse,
      {support::field("content", &R::content), support::field("defaultName", &R::default_name),
       support::field("format", &R::format)});
  return reader;
}

platform::FileTypeFilter blackbox_export_filter(BlackboxExportFormat format) {
  if (format == BlackboxExportFormat::markdown) return {"Markdown", {"md", "markdown"}};
  return {"JSON", {"json"}};
}

ipc::CommandOutcome save_blackbox_export(platform::FileDialogs& dialogs, const SaveBlackboxExportRequest& request) {
  platform::SaveDialogOptions options;
  options.title = blackbox_export_dialog_title;
  options.file_name = files::default_save_file_name(request.default_name, blackbox_export_fallback_name);
  options.filters.push_back(blackbox_export_filter(request.format));
  auto chosen = choose_save_path(dialogs, options);
  if (!chosen) return ipc::fail(files::desktop_file_errors::operation_failed);

  // The request is judged after the dialog, also when it was cancelled.
  if (request.content.size() > max_blackbox_export_bytes || request.content.find('\0') != std::string::npos) {
    return ipc::fail(files::desktop_file_errors::payload_too_large);
  }
  if (!is_valid_export_name(request.default_name)) return ipc::fail(files::desktop_file_errors::invalid_argument);
  if (!*chosen) return ipc::JsonText{"null"};

  const fs::path& path = **chosen;
  const fs::path name = path.filename();
  if (!path.is_absolute() || name.empty() || name == "." || name == ".." || !path.has_parent_path()) {
    return ipc::fail(files::desktop_file_errors::invalid_path);
  }
  std::error_code error;
  const fs::path parent = fs::canonical(path.parent_path(), error);
  if (error) return ipc::fail(files::desktop_file_errors::path_unavailable);
  const fs::path target = parent / name;
  // A new file beside the target replaces it only once fully written, so a
  // failed write leaves the file the user chose to replace whole.
  if (!platform::replace_file_atomically(target, request.content, permissions_for(target))) {
    return ipc::fail(files::desktop_file_errors::operation_failed);
  }
  return ipc::json_text(nlohmann::json(support::decode_lossy(target.native())));
}

void register_blackbox_export_command(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, files::to_command_error(files::desktop_file_errors::operation_failed));
  bind("phase_ten_save_blackbox_export", [](const SaveBlackboxExportRequest& request) {
    return save_blackbox_export(*platform::desktop_services()->dialogs, request);
  });
}

}  // namespace brindlemoor::app
