#pragma once
// Desktop notifications. A notification may offer to open the application;
// its first response is then reported once, without any thread of the
// caller waiting for it.

#include "platform/desktop/desktop_error.hpp"

#include <expected>
#include <functional>
#include <string>

namespace brindlemoor::platform {

struct DesktopNotification {
  std::string title;  // plain text
  std::string body;   // plain text; tabs and line feeds allowed
  // Whether clicking it (or its "Open Brindlemoor" action) should be reported.
  bool open_action = false;
};

enum class NotificationResponse {
  clicked,    // the user activated the notification or its open action
  dismissed,  // it closed in any other way, or nobody can report on it any more
};

// Called at most once, on a thread of the notifier's choosing; it must not block.
using NotificationResponseHandler = std::function<void(NotificationResponse)>;

class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  // Returns once the notification is on screen. With an empty handler, or
  // without `open_action`, nothing listens for its responses.
  virtual std::expected<void, DesktopError> show(const DesktopNotification& notification,
                                                 NotificationResponseHandler on_response) = 0;
  // Stops listening: pending handlers are dropped without being called.
  virtual void stop() {}
};

}  // namespace brindlemoor::platform
