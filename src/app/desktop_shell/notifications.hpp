#pragma once
// Desktop notifications for the front end. A notification with a navigation
// target reports its click: the main window comes forward and the front end
// receives the target as "brindlemoor://notification-click".

#include "app/desktop_shell/shell_errors.hpp"
#include "app/desktop_shell/shell_requests.hpp"
#include "ipc/app_handle.hpp"
#include "ipc/command_binder.hpp"
#include "platform/desktop/desktop_notifier.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::app {

inline constexpr std::string_view notification_click_event = "brindlemoor://notification-click";

// The first failed test: title, body, the view, then each identifier.
std::optional<ShellError> check_notification_request(const NotificationRequest& request);

// The click event's payload: `view`, then each identifier that was given, in
// declared order; compact.
std::string serialize_notification_navigation(const NotificationNavigation& navigation);

// What a click does: the main window is shown and focused when it exists,
// then the event goes to the windows labelled "main" either way.
void deliver_notification_click(ipc::AppHandle& app, const NotificationNavigation& navigation);

ipc::CommandOutcome show_notification(platform::DesktopNotifier& notifier, ipc::AppHandle& app,
                                      const NotificationRequest& request);

}  // namespace brindlemoor::app
