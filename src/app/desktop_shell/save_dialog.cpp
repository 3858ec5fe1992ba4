#include "app/desktop_shell/save_dialog.hpp"

#include "app/desktop_shell/dialog_paths.hpp"
#include "app/desktop_shell/shell_text.hpp"

#include <algorithm>

namespace brindlemoor::app {
namespace {

constexpr std::size_t max_save_title_bytes = 120;
constexpr std::size_t max_name_bytes = 255;
constexpr std::size_t max_filters = 8;
constexpr std::size_t max_filter_name_bytes = 80;
constexpr std::size_t max_extension_bytes = 16;

bool is_valid_default_name(std::string_view name) {
  return is_bounded_plain_text(name, max_name_bytes) && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos;
}

bool is_valid_extension(std::string_view extension) {
  return !extension.empty() && extension.size() <= max_extension_bytes && std::ranges::all_of(extension, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

ipc::CommandOutcome answer_path(const platform::DialogOutcome& outcome) {
  if (!outcome) return ipc::fail(shell_errors::os_operation_failed);
  const auto text = dialog_choice_to_path_text(*outcome);
  if (!text) return ipc::JsonText{"null"};
  return ipc::json_text(nlohmann::json(*text));
}

}  // namespace

std::optional<ShellError> check_save_dialog_request(const SaveDialogRequest& request) {
  if (!is_bounded_plain_text(request.title, max_save_title_bytes)) return shell_errors::save_title_invalid;
  if (request.default_name && !is_valid_default_name(*request.default_name)) return shell_errors::save_name_invalid;
  if (request.filters.size() > max_filters) return shell_errors::save_too_many_filters;
  for (const auto& filter : request.filters) {
    if (!is_bounded_plain_text(filter.name, max_filter_name_bytes) || filter.extensions.empty()) {
      return shell_errors::save_filter_invalid;
    }
    if (!std::ranges::all_of(filter.extensions, is_valid_extension)) return shell_errors::save_extension_invalid;
  }
  return std::nullopt;
}

ipc::CommandOutcome show_save_dialog(platform::FileDialogs& dialogs, const SaveDialogRequest& request) {
  platform::SaveDialogOptions options;
  options.title = request.title;
  options.file_name = request.default_name;
  for (const auto& filter : request.filters) options.filters.push_back({filter.name, filter.extensions});
  return answer_path(dialogs.save_file(options));
}

ipc::CommandOutcome show_folder_dialog(platform::FileDialogs& dialogs) { return answer_path(dialogs.pick_folder()); }

std::expected<std::optional<std::filesystem::path>, platform::DesktopError> show_workspace_file_save_as_dialog(
    platform::FileDialogs& dialogs, const std::filesystem::path& folder, const std::string& file_name) {
  platform::SaveDialogOptions options;
  options.title = "Save workspace file as";
  options.folder = folder;
  options.file_name = file_name;
  return choose_save_path(dialogs, options);
}

std::expected<std::optional<std::filesystem::path>, platform::DesktopError> choose_save_path(
    platform::FileDialogs& dialogs, const platform::SaveDialogOptions& options) {
  auto choice = dialogs.save_file(options);
  if (!choice) return std::unexpected(choice.error());
  if (!*choice) return std::optional<std::filesystem::path>();
  return local_path_of(**choice);
}

}  // namespace brindlemoor::app
