#include "app/desktop_shell/application_paths.hpp"

#include "app/desktop_shell/dialog_paths.hpp"
#include "app/desktop_shell/shell_errors.hpp"
#include "app/desktop_shell/shell_files.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/json_text_writer.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::app {
namespace {

bool is_absolute_folder(const platform::FolderOutcome& folder) { return folder && folder->is_absolute(); }

std::expected<std::filesystem::path, ipc::CommandError> absolute_folder(const platform::FolderOutcome& folder) {
  if (!is_absolute_folder(folder)) return std::unexpected(new_desktop_error(shell_errors::path_unavailable));
  return *folder;
}

struct ApplicationPaths {
  std::string app_data_dir;
  std::string app_config_dir;
  std::string app_cache_dir;
  std::string app_log_dir;
  std::string resource_dir;
  std::string temp_dir;
};

const support::RecordReader<ApplicationPaths>& record_reader(support::Tag<ApplicationPaths>) {
  using R = ApplicationPaths;
  using support::written_field;
  static const support::RecordReader<R> writer(
      "ApplicationPaths", support::UnknownKeys::ignore,
      {written_field("appDataDir", &R::app_data_dir), written_field("appConfigDir", &R::app_config_dir),
       written_field("appCacheDir", &R::app_cache_dir), written_field("appLogDir", &R::app_log_dir),
       written_field("resourceDir", &R::resource_dir), written_field("tempDir", &R::temp_dir)});
  return writer;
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
  const auto data = folders.user_data();
  if (!is_absolute_folder(data)) return ipc::fail(shell_errors::path_unavailable);
  const auto cache = folders.user_cache();
  if (!is_absolute_folder(cache)) return ipc::fail(shell_errors::path_unavailable);
  const auto resources = folders.executable_folder();
  if (!is_absolute_folder(resources)) return ipc::fail(shell_errors::path_unavailable);
  const auto temporary = folders.temporary();
  if (!is_absolute_folder(temporary)) return ipc::fail(shell_errors::path_unavailable);

  // The front end asks for these on every start and window, and the folders
  // change only with the environment: each thread keeps its last answer while
  // the four folders read the same.
  struct LastAnswer {
    std::string data, cache, resources, temporary, text;
  };
  thread_local LastAnswer last;
  if (last.data == data->native() && last.cache == cache->native() && last.resources == resources->native() &&
      last.temporary == temporary->native() && !last.text.empty()) {
    return ipc::JsonText{last.text};
  }

  const auto data_text = absolute_path_text(*data / application_identifier);
  const ApplicationPaths paths{.app_data_dir = *data_text,
                               .app_config_dir = *data_text,
                               .app_cache_dir = *absolute_path_text(*cache / application_identifier),
                               .app_log_dir = *absolute_path_text(*cache / application_identifier / "logs"),
                               .resource_dir = *absolute_path_text(*resources),
                               .temp_dir = *absolute_path_text(*temporary)};
  std::string text;
  support::JsonTextWriter out(text);
  record_reader(support::Tag<ApplicationPaths>{}).write_text(out, paths);
  last = LastAnswer{data->native(), cache->native(), resources->native(), temporary->native(), text};
  return ipc::JsonText{std::move(text)};
}

namespace {

struct FirstRunStatus {
  bool completed = false;
};

const support::RecordReader<FirstRunStatus>& record_reader(support::Tag<FirstRunStatus>) {
  static const support::RecordReader<FirstRunStatus> reader("FirstRunStatus", support::UnknownKeys::ignore,
                                                            {support::field("completed", &FirstRunStatus::completed)});
  return reader;
}

}  // namespace

ipc::CommandOutcome first_run_status(const platform::KnownFolders& folders) {
  auto data = application_data_folder(folders);
  if (!data) return ipc::fail(data.error());
  std::error_code ignored;
  const bool completed = std::filesystem::is_regular_file(*data / first_run_marker_name, ignored);
  return ipc::json_text(support::write_record<nlohmann::ordered_json>(FirstRunStatus{.completed = completed}));
}

ipc::CommandOutcome complete_first_run(const platform::KnownFolders& folders, platform::DesktopWindows& windows) {
  auto data = application_data_folder(folders);
  if (!data) return ipc::fail(data.error());
  std::error_code error;
  std::filesystem::create_directories(*data, error);
  if (error) return ipc::fail(shell_errors::os_operation_failed);
  if (!write_whole_file(*data / first_run_marker_name, first_run_marker_content)) {
    return ipc::fail(shell_errors::os_operation_failed);
  }

  // The marker stays written whatever becomes of the window steps.
  constexpr std::string_view main_window = "main";
  if (!windows.exists(main_window)) return ipc::JsonText{"null"};
  if (!windows.allow_maximize(main_window)) return ipc::fail(shell_errors::os_operation_failed);
  const auto maximized = windows.is_maximized(main_window);
  if (!maximized) return ipc::fail(shell_errors::os_operation_failed);
  if (!*maximized && !windows.maximize(main_window)) return ipc::fail(shell_errors::os_operation_failed);
  return ipc::JsonText{"null"};
}

}  // namespace brindlemoor::app
