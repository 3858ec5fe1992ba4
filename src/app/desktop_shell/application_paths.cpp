#include "app/desktop_shell/application_paths.hpp"

#include "app/desktop_shell/dialog_paths.hpp"
#include "app/desktop_shell/shell_files.hpp"
#include "support/json_text_writer.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::app {
namespace {

std::unexpected<ipc::Failure> fail_with(const ShellError& error) { return ipc::fail(new_desktop_error(error)); }

std::expected<std::filesystem::path, ipc::CommandError> absolute_folder(const platform::FolderOutcome& folder) {
  if (!folder || !folder->is_absolute()) return std::unexpected(new_desktop_error(shell_errors::path_unavailable));
  return *folder;
}

}  // namespace

std::expected<std::filesystem::path, ipc::CommandError> application_data_folder(const platform::KnownFolders& folders) {
  auto base = absolute_folder(folders.user_data());
  if (!base) return base;
  return *base / application_identifier;
}

std::expected<std::filesystem::path, ipc::CommandError> application_cache_folder(
    const platform::KnownFolders& folders) {
  auto base = absolute_folder(folders.user_cache());
  if (!base) return base;
  return *base / application_identifier;
}

ipc::CommandOutcome application_paths(const platform::KnownFolders& folders) {
  auto data = application_data_folder(folders);
  if (!data) return ipc::fail(data.error());
  auto cache = application_cache_folder(folders);
  if (!cache) return ipc::fail(cache.error());
  auto resources = absolute_folder(folders.executable_folder());
  if (!resources) return ipc::fail(resources.error());
  auto temporary = absolute_folder(folders.temporary());
  if (!temporary) return ipc::fail(temporary.error());

  const auto data_text = absolute_path_text(*data);
  const auto cache_text = absolute_path_text(*cache);
  const auto log_text = absolute_path_text(*cache / "logs");
  const auto resource_text = absolute_path_text(*resources);
  const auto temporary_text = absolute_path_text(*temporary);
  // Written straight to text: the front end asks for these on every start and
  // window, and a value tree cost more than the rest of the call.
  std::string text;
  support::JsonTextWriter out(text);
  out.begin_object();
  out.key("appDataDir");
  out.string(*data_text);
  out.key("appConfigDir");
  out.string(*data_text);
  out.key("appCacheDir");
  out.string(*cache_text);
  out.key("appLogDir");
  out.string(*log_text);
  out.key("resourceDir");
  out.string(*resource_text);
  out.key("tempDir");
  out.string(*temporary_text);
  out.end_object();
  return ipc::JsonText{std::move(text)};
}

ipc::CommandOutcome first_run_status(const platform::KnownFolders& folders) {
  auto data = application_data_folder(folders);
  if (!data) return ipc::fail(data.error());
  std::error_code ignored;
  const bool completed = std::filesystem::is_regular_file(*data / first_run_marker_name, ignored);
  nlohmann::ordered_json status;
  status["completed"] = completed;
  return ipc::json_text(status);
}

ipc::CommandOutcome complete_first_run(const platform::KnownFolders& folders, platform::DesktopWindows& windows) {
  auto data = application_data_folder(folders);
  if (!data) return ipc::fail(data.error());
  std::error_code error;
  std::filesystem::create_directories(*data, error);
  if (error) return fail_with(shell_errors::os_operation_failed);
  if (!write_whole_file(*data / first_run_marker_name, first_run_marker_content)) {
    return fail_with(shell_errors::os_operation_failed);
  }

  // The marker stays written whatever becomes of the window steps.
  constexpr std::string_view main_window = "main";
  if (!windows.exists(main_window)) return ipc::JsonText{"null"};
  if (!windows.allow_maximize(main_window)) return fail_with(shell_errors::os_operation_failed);
  const auto maximized = windows.is_maximized(main_window);
  if (!maximized) return fail_with(shell_errors::os_operation_failed);
  if (!*maximized && !windows.maximize(main_window)) return fail_with(shell_errors::os_operation_failed);
  return ipc::JsonText{"null"};
}

}  // namespace brindlemoor::app
