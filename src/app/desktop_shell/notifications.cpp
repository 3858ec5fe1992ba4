#include "app/desktop_shell/notifications.hpp"

#include "app/desktop_shell/shell_text.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace brindlemoor::app {
namespace {

constexpr std::size_t max_title_bytes = 120;
constexpr std::size_t max_body_bytes = 500;
constexpr std::size_t max_identifier_bytes = 128;

bool is_valid_identifier(const std::optional<std::string>& id) {
  if (!id) return true;
  return !id->empty() && id->size() <= max_identifier_bytes && std::ranges::all_of(*id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

}  // namespace

std::optional<ShellError> check_notification_request(const NotificationRequest& request) {
  if (!is_bounded_plain_text(request.title, max_title_bytes)) return shell_errors::notification_title_invalid;
  if (request.body.empty() || request.body.size() > max_body_bytes || has_control_character(request.body, "\t\n")) {
    return shell_errors::notification_body_invalid;
  }
  if (const auto& navigation = request.navigation) {
    if (navigation->view != "mission-control" && navigation->view != "workspace") {
      return shell_errors::unsupported_navigation;
    }
    for (const auto* id : {&navigation->run_id, &navigation->task_id, &navigation->workspace_id, &navigation->thread_id,
                           &navigation->terminal_id}) {
      if (!is_valid_identifier(*id)) return shell_errors::notification_ids_invalid;
    }
  }
  return std::nullopt;
}

std::string serialize_notification_navigation(const NotificationNavigation& navigation) {
  return ipc::json_text(support::write_record<nlohmann::ordered_json>(navigation)).text;
}

void deliver_notification_click(ipc::AppHandle& app, const NotificationNavigation& navigation) {
  constexpr std::string_view main_window = "main";
  if (app.has_window(main_window)) app.show_window(main_window);
  app.emit(notification_click_event, serialize_notification_navigation(navigation), main_window);
}

ipc::CommandOutcome show_notification(platform::DesktopNotifier& notifier, ipc::AppHandle& app,
                                      const NotificationRequest& request) {
  platform::NotificationResponseHandler on_response;
  if (request.navigation) {
    on_response = [&app, navigation = *request.navigation](platform::NotificationResponse response) {
      if (response == platform::NotificationResponse::clicked) deliver_notification_click(app, navigation);
    };
  }
  const platform::DesktopNotification notification{request.title, request.body, request.navigation.has_value()};
  if (!notifier.show(notification, std::move(on_response))) {
    return ipc::fail(shell_errors::os_operation_failed);
  }
  return ipc::JsonText{"null"};
}

}  // namespace brindlemoor::app
