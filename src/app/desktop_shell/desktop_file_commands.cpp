#include "app/desktop_shell/desktop_file_commands.hpp"

#include "app/desktop_shell/save_dialog.hpp"
#include "files/desktop/desktop_paths.hpp"
#include "files/workspace/file_time.hpp"
#include "platform/desktop/desktop_services.hpp"
#include "storage/preferences/load_runtime_preferences.hpp"
#include "support/json/json_reader.hpp"
#include "support/text/utf8.hpp"
#include "threads/store/request_records.hpp"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace brindlemoor::app {
namespace {

bool is_valid_content(std::string_view content) {
  return content.size() <= max_save_as_bytes && content.find('\0') == std::string_view::npos;
}

bool write_all(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// Where the chosen path leads, checked against the held root: the canonical
// target and its path relative to the root.
files::DesktopFileResult<std::filesystem::path> choose_target(const files::DesktopRoot& root,
                                                              const std::filesystem::path& chosen) {
  if (!chosen.is_absolute() || !chosen.has_relative_path())
    return std::unexpected(files::desktop_file_errors::invalid_path);
  std::error_code error;
  const auto parent = std::filesystem::canonical(chosen.parent_path(), error);
  if (error) return std::unexpected(files::desktop_file_errors::path_unavailable);
  if (!files::is_within_desktop_root(root.path, parent))
    return std::unexpected(files::desktop_file_errors::path_escape);

  struct stat link_metadata {};
  if (::lstat(chosen.c_str(), &link_metadata) != 0) {
    if (errno != ENOENT) return std::unexpected(files::desktop_file_errors::operation_failed);
    if (!chosen.has_filename()) return std::unexpected(files::desktop_file_errors::invalid_path);
    return parent / chosen.filename();
  }
  auto target = files::resolve_desktop_target(root.path, chosen);
  if (!target) return target;
  struct stat metadata {};
  if (::stat(target->c_str(), &metadata) != 0) return std::unexpected(files::desktop_file_errors::operation_failed);
  if (!S_ISREG(metadata.st_mode)) return std::unexpected(files::desktop_file_errors::invalid_argument);
  return target;
}

// A text file as a save answers it: like a read file, without a revision.
struct SavedTextFile {
  std::string content;
  std::string encoding = "utf8";
  std::string kind = "text";
  std::string media_type = "text/plain";
  std::uint64_t modified_at = 0;
  std::string name;
  std::string relative_path;
  std::uint64_t size = 0;
};

const support::RecordReader<SavedTextFile>& record_reader(support::Tag<SavedTextFile>) {
  using R = SavedTextFile;
  using support::field;
  static const support::RecordReader<R> reader(
      "SavedTextFile", support::UnknownKeys::ignore,
      {field("content", &R::content), field("encoding", &R::encoding), field("kind", &R::kind),
       field("mediaType", &R::media_type), field("modifiedAt", &R::modified_at), field("name", &R::name),
       field("relativePath", &R::relative_path), field("size", &R::size)});
  return reader;
}

ipc::CommandOutcome build_saved_file_result(int fd, const std::filesystem::path& target, const std::string& relative,
                                            std::string_view content) {
  struct stat metadata {};
  if (::fstat(fd, &metadata) != 0) return ipc::fail(files::desktop_file_errors::operation_failed);
  if (!S_ISREG(metadata.st_mode)) return ipc::fail(files::desktop_file_errors::invalid_argument);
  const std::string file_name = target.filename().string();
  SavedTextFile saved;
  saved.content = std::string(content);
  saved.modified_at = files::modified_millis(metadata).value_or(0);
  saved.name = support::is_valid_utf8(file_name) ? file_name : support::decode_lossy(relative);
  saved.relative_path = support::decode_lossy(relative);
  saved.size = static_cast<std::uint64_t>(metadata.st_size);
  return ipc::json_text(support::write_record<nlohmann::ordered_json>(saved));
}

}  // namespace

ipc::CommandOutcome save_workspace_file_as(ApplicationState& state, platform::FileDialogs& dialogs,
                                           const SaveWorkspaceFileAsRequest& request) {
  auto folder = files::resolve_desktop_workspace_folder(*state.database, request.workspace_id);
  if (!folder) return ipc::fail(folder.error());
  const auto proposed = files::default_save_file_name(request.suggested_relative_path, default_save_as_name);
  auto chosen = show_workspace_file_save_as_dialog(dialogs, *folder, proposed);
  if (!chosen) return ipc::fail(files::desktop_file_errors::operation_failed);

  // The request is judged after the dialog, also when it was cancelled.
  if (!is_valid_content(request.content)) return ipc::fail(files::desktop_file_errors::invalid_argument);
  auto root = files::resolve_desktop_root(*folder);
  if (!root) return ipc::fail(root.error());
  if (auto suggestion = files::normalize_desktop_relative_path(request.suggested_relative_path, false); !suggestion) {
    return ipc::fail(suggestion.error());
  }
  if (!*chosen) return ipc::JsonText{"null"};

  auto target = choose_target(*root, **chosen);
  if (!target) return ipc::fail(target.error());
  const auto relative = target->lexically_relative(root->path);
  auto file = files::open_file_below_root(*root, relative);
  if (!file) return ipc::fail(file.error());
  if (::ftruncate(file->get(), 0) != 0 || !write_all(file->get(), request.content)) {
    return ipc::fail(files::desktop_file_errors::operation_failed);
  }
  return build_saved_file_result(file->get(), *target, relative.generic_string(), request.content);
}

ipc::CommandOutcome show_workspace_in_explorer(ApplicationState& state, platform::SystemOpener& opener,
                                               std::string_view workspace_id) {
  auto folder = files::resolve_desktop_workspace_folder(*state.database, workspace_id);
  if (!folder) return ipc::fail(folder.error());
  auto root = files::resolve_desktop_root(*folder);
  if (!root) return ipc::fail(root.error());
  if (!opener.open(root->path.native())) return ipc::fail(files::desktop_file_errors::operation_failed);
  return ipc::JsonText{"null"};
}

ipc::CommandOutcome write_terminal_clipboard(ApplicationState& state, platform::Clipboard& clipboard,
                                             std::string_view text) {
  if (text.size() > max_terminal_clipboard_bytes ||
      text.find_first_of(std::string_view("\0\x1b", 2)) != std::string_view::npos) {
    return ipc::fail(files::desktop_file_errors::invalid_argument);
  }
  auto preferences = storage::load_runtime_preferences(*state.database);
  if (!preferences) return ipc::fail(files::desktop_file_errors::operation_failed);
  const auto terminal = preferences->find("terminal");
  const bool allowed = terminal != preferences->end() && terminal->is_object() &&
                       terminal->value("osc52ClipboardWrite", nlohmann::json(false)) == true;
  if (!allowed) return ipc::fail(files::desktop_file_errors::invalid_argument);
  if (!clipboard.write_text(text)) return ipc::fail(files::desktop_file_errors::operation_failed);
  return ipc::JsonText{"true"};
}

void register_desktop_file_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, files::to_command_error(files::desktop_file_errors::operation_failed));
  using platform::desktop_services;
  bind("phase_ten_save_workspace_file_as", [](ApplicationState& state, const SaveWorkspaceFileAsRequest& request) {
    return save_workspace_file_as(state, *desktop_services()->dialogs, request);
  });
  bind("phase_ten_show_workspace_in_explorer",
       [](ApplicationState& state, const threads::StrictWorkspaceIdRequest& request) {
         return show_workspace_in_explorer(state, *desktop_services()->opener, request.id);
       });
  bind("phase_ten_write_terminal_clipboard", [](ApplicationState& state, const TerminalClipboardRequest& request) {
    return write_terminal_clipboard(state, *desktop_services()->clipboard, request.text);
  });
}

}  // namespace brindlemoor::app
