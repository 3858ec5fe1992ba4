#include "browser/browser_broker.hpp"

#include <string_view>

namespace brindlemoor::browser {

std::size_t BrowserBroker::IdHash::operator()(const support::Uuid& id) const noexcept {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(id.bytes.data()), id.bytes.size()));
}

std::expected<void, BrokerRegistrationError> register_broker_browser_session(BrowserBroker& broker,
                                                                             const support::Uuid& id,
                                                                             BrokerBrowserSession session) {
  std::lock_guard lock(broker.mutex_);
  auto& sessions = broker.sessions_;
  if (auto found = sessions.find(id); found != sessions.end()) {
    if (found->second == session) return {};
    return std::unexpected(BrokerRegistrationError::invalid_root);
  }
  if (sessions.size() >= max_broker_browser_sessions) {
    return std::unexpected(BrokerRegistrationError::session_limit);
  }
  sessions.emplace(id, std::move(session));
  return {};
}

void forget_broker_browser_session(BrowserBroker& broker, const support::Uuid& id) {
  std::lock_guard lock(broker.mutex_);
  broker.sessions_.erase(id);
}

std::optional<BrokerBrowserSession> find_broker_browser_session(const BrowserBroker& broker, const support::Uuid& id) {
  std::lock_guard lock(broker.mutex_);
  auto found = broker.sessions_.find(id);
  if (found == broker.sessions_.end()) return std::nullopt;
  return found->second;
}

}  // namespace brindlemoor::browser
