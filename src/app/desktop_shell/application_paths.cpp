#include "app/desktop_shell/application_paths.hpp"

#include "app/desktop_shell/shell_errors.hpp"
#include "app/desktop_shell/shell_files.hpp"
#include "support/json_text_writer.hpp"
#include "support/utf8.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::app {
namespace {

std::unexpected<ipc::Failure> fail_with(const ShellError& error) { return ipc::fail(new_desktop_error(error)); }

std::expected<std::filesystem::path, ipc::CommandError> absolute_folder(const platform::FolderOutcome& folder) {
  if (!folder || !folder->is_absolute()) return std::unexpected(new_desktop_error(shell_errors::path_unavailable));
  return *folder;
}

bool is_absolute_folder(const platform::FolderOutcome& folder) { return folder && folder->is_absolute(); }

// `folder` and a relative `name` with one separator between them, unless the
// folder ends with one already: the text `folder / name` has.
std::string joined(std::string_view folder, std::string_view name) {
  std::string text;
  text.reserve(folder.size() + 1 + name.size());
  text += folder;
  if (!folder.empty() && folder.back() != '/') text += '/';
  text += name;
  return text;
}

// A path as a JSON string; bytes that are not UTF-8 are shown as replacement characters.
void append_path(std::string& out, std::string_view path) {
  if (support::is_valid_utf8(path)) return support::append_json_string(out, path);
  support::append_json_string(out, support::decode_lossy(path));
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
  if (!is_absolute_folder(data)) return fail_with(shell_errors::path_unavailable);
  const auto cache = folders.user_cache();
  if (!is_absolute_folder(cache)) return fail_with(shell_errors::path_unavailable);
  const auto resources = folders.executable_folder();
  if (!is_absolute_folder(resources)) return fail_with(shell_errors::path_unavailable);
  const auto temporary = folders.temporary();
  if (!is_absolute_folder(temporary)) return fail_with(shell_errors::path_unavailable);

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

  // Joined as text, as `/` joins them: building and splitting path objects
  // cost more than the rest of the call.
  const std::string data_text = joined(data->native(), application_identifier);
  const std::string cache_text = joined(cache->native(), application_identifier);
  const std::string log_text = joined(cache_text, "logs");
  // The names are plain ASCII and written as they stand; only the folders need escaping.
  std::string text;
  text.reserve(128 + 2 * data_text.size() + cache_text.size() + log_text.size() + resources->native().size() +
               temporary->native().size());
  text += R"({"appDataDir":)";
  append_path(text, data_text);
  text += R"(,"appConfigDir":)";
  append_path(text, data_text);
  text += R"(,"appCacheDir":)";
  append_path(text, cache_text);
  text += R"(,"appLogDir":)";
  append_path(text, log_text);
  text += R"(,"resourceDir":)";
  append_path(text, resources->native());
  text += R"(,"tempDir":)";
  append_path(text, temporary->native());
  text += '}';
  last = LastAnswer{data->native(), cache->native(), resources->native(), temporary->native(), text};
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
