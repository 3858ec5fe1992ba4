#pragma once
// Notifications through the org.freedesktop.Notifications service on the
// session bus, sent under the application's own name.
//
// Responses arrive as the service's ActionInvoked and NotificationClosed
// signals. One connection and one thread running its main loop serve every
// notification that waits for a response; nothing else waits. A waiter is
// dropped when its notification answers, when the service that showed it
// leaves the bus, when the connection closes, or when too many are pending
// (the oldest goes first), so a service that never answers costs no more
// than a bounded table entry.

#include "platform/desktop/desktop_notifier.hpp"

#include <chrono>
#include <cstddef>
#include <memory>

namespace brindlemoor::platform {

struct DbusNotifierOptions {
  std::string application_name = "Brindlemoor";
  std::size_t max_waiters = 256;
  std::chrono::milliseconds call_timeout = std::chrono::seconds(10);
};

class DbusNotifier final : public DesktopNotifier {
 public:
  explicit DbusNotifier(DbusNotifierOptions options = {});
  ~DbusNotifier() override;
  DbusNotifier(const DbusNotifier&) = delete;
  DbusNotifier& operator=(const DbusNotifier&) = delete;

  std::expected<void, DesktopError> show(const DesktopNotification& notification,
                                         NotificationResponseHandler on_response) override;
  void stop() override;

  // Handlers currently waiting for a response.
  std::size_t waiting() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace brindlemoor::platform
