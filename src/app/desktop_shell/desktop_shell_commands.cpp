#include "app/desktop_shell/desktop_shell_commands.hpp"

#include "app/desktop_shell/application_paths.hpp"
#include "app/desktop_shell/blackbox_export.hpp"
#include "app/desktop_shell/clipboard_text.hpp"
#include "app/desktop_shell/desktop_file_commands.hpp"
#include "app/desktop_shell/notifications.hpp"
#include "app/desktop_shell/open_targets.hpp"
#include "app/desktop_shell/save_dialog.hpp"
#include "app/desktop_shell/theme_export.hpp"
#include "app/desktop_shell/ui_scale.hpp"
#include "app/request_records.hpp"
#include "ipc/request_records.hpp"
#include "platform/desktop/desktop_services.hpp"

namespace brindlemoor::app {
namespace {

using ipc::CommandOutcome;

// Every test runs before any platform action; the first failure answers.
std::optional<CommandOutcome> refuse(const std::optional<ShellError>& failure) {
  if (!failure) return std::nullopt;
  return ipc::fail(*failure);
}

}  // namespace

void register_desktop_shell_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, new_desktop_error(shell_errors::os_operation_failed));
  using platform::desktop_services;

  bind("phase_three_application_paths",
       [](ipc::AppHandle&, const ipc::EmptyRequest&) { return application_paths(*desktop_services()->folders); });
  bind("phase_three_first_run_status",
       [](ipc::AppHandle&, const ipc::EmptyRequest&) { return first_run_status(*desktop_services()->folders); });
  bind("phase_three_complete_first_run", [](ipc::AppHandle&, const ipc::EmptyRequest&) {
    const auto services = desktop_services();
    return complete_first_run(*services->folders, *services->windows);
  });
  bind("phase_three_export_theme", [](ipc::AppHandle&, const TextRequest& request) -> CommandOutcome {
    if (auto refused = refuse(check_theme_text(request.text))) return *refused;
    return export_theme(*desktop_services()->dialogs, request.text);
  });
  bind("phase_three_set_ui_scale", [](const ipc::CallingWindow& window, const ScaleRequest& request) {
    if (auto refused = refuse(check_ui_scale(request.factor))) return *refused;
    if (!desktop_services()->windows->set_zoom(window.label, request.factor)) {
      return CommandOutcome(ipc::fail(shell_errors::os_operation_failed));
    }
    return CommandOutcome(ipc::JsonText{"null"});
  });
  bind("phase_three_copy_text", [](ipc::AppHandle&, const TextRequest& request) {
    if (auto refused = refuse(check_clipboard_text(request.text))) return *refused;
    if (!desktop_services()->clipboard->write_text(request.text)) {
      return CommandOutcome(ipc::fail(shell_errors::os_operation_failed));
    }
    return CommandOutcome(ipc::JsonText{"null"});
  });
  bind("phase_three_save_dialog", [](ipc::AppHandle&, const SaveDialogRequest& request) {
    if (auto refused = refuse(check_save_dialog_request(request))) return *refused;
    return show_save_dialog(*desktop_services()->dialogs, request);
  });
  bind("phase_three_select_folder",
       [](ipc::AppHandle&, const ipc::EmptyRequest&) { return show_folder_dialog(*desktop_services()->dialogs); });
  bind("phase_three_open_path", [](ipc::AppHandle&, const PathRequest& request) {
    if (auto refused = refuse(check_open_path(request.path))) return *refused;
    return open_path_with_system_opener(*desktop_services()->opener, request.path);
  });
  bind("phase_three_open_external_url", [](ipc::AppHandle&, const UrlRequest& request) {
    if (auto refused = refuse(check_open_url(request.url))) return *refused;
    return open_url_with_system_opener(*desktop_services()->opener, request.url);
  });
  bind("phase_three_show_notification", [](ipc::AppHandle& app, const NotificationRequest& request) {
    if (auto refused = refuse(check_notification_request(request))) return *refused;
    return show_notification(*desktop_services()->notifier, app, request);
  });
  register_desktop_file_commands(table);
  register_blackbox_export_command(table);
}

}  // namespace brindlemoor::app
