#include "app/desktop_shell/theme_export.hpp"

#include "app/desktop_shell/dialog_paths.hpp"
#include "app/desktop_shell/shell_files.hpp"
#include "app/desktop_shell/shell_text.hpp"
#include "support/json/json_text.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::app {
namespace {

bool is_valid_name(const nlohmann::json& name) {
  if (!name.is_string()) return false;
  const auto& text = name.get_ref<const std::string&>();
  return !support::trim_white_space(text).empty() && support::count_chars(text) <= max_theme_name_chars &&
         !has_control_character(text);
}

bool is_theme_document(const nlohmann::json& value) {
  if (!value.is_object()) return false;
  const auto member = [&](const char* key) -> const nlohmann::json* {
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
  };
  const auto* format = member("format");
  const auto* version = member("version");
  const auto* theme = member("theme");
  const auto* name = member("name");
  return format && format->is_string() && *format == "brindlemoor-theme" && version && version->is_number_integer() &&
         *version == 1 && theme && theme->is_object() && name && is_valid_name(*name);
}

}  // namespace

std::optional<ShellError> check_theme_text(std::string_view text) {
  if (text.size() > max_theme_bytes) return shell_errors::theme_too_large;
  auto document = support::parse_json_document(text, support::DuplicateKeys::keep_last);
  if (!document) return shell_errors::theme_not_json;
  if (!is_theme_document(document->value)) return shell_errors::theme_format_invalid;
  return std::nullopt;
}

ipc::CommandOutcome export_theme(platform::FileDialogs& dialogs, std::string_view text) {
  platform::SaveDialogOptions options;
  options.title = "Export Brindlemoor theme";
  options.file_name = "custom.brindlemoor-theme.json";
  options.filters = {platform::FileTypeFilter{"Brindlemoor theme", {"json"}}};
  auto choice = dialogs.save_file(options);
  if (!choice) return ipc::fail(shell_errors::os_operation_failed);
  if (!*choice) return ipc::JsonText{"false"};
  // Only an absolute local path is written to: a relative one would land
  // wherever this process happens to run.
  const auto path = local_path_of(**choice);
  if (!path || !path->is_absolute()) return ipc::fail(shell_errors::path_unavailable);
  if (!write_whole_file(*path, text)) return ipc::fail(shell_errors::os_operation_failed);
  return ipc::JsonText{"true"};
}

}  // namespace brindlemoor::app
