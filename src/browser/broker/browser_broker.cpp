#include "browser/broker/browser_broker.hpp"

#include <string_view>
#include <system_error>

namespace brindlemoor::browser {

std::size_t BrowserBroker::IdHash::operator()(const support::Uuid& id) const noexcept {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(id.bytes.data()), id.bytes.size()));
}

bool BrowserBroker::publish(std::shared_ptr<BrokerState> state) {
  std::lock_guard lock(mutex_);
  if (state_) return false;
  state_ = std::move(state);
  return true;
}

bool BrowserBroker::has_started() const {
  std::lock_guard lock(mutex_);
  return state_ != nullptr;
}

void BrowserBroker::clear_sessions() {
  std::lock_guard lock(mutex_);
  sessions_.clear();
}

std::optional<support::Uuid> parse_broker_session_id(std::string_view text) {
  if (!support::is_uuid_v4(text)) return std::nullopt;
  return support::parse_uuid(text);
}

std::expected<std::filesystem::path, BrokerError> canonicalize_existing_directory(const std::filesystem::path& path) {
  std::error_code error;
  auto canonical = std::filesystem::canonical(path, error);
  if (error || !std::filesystem::is_directory(canonical, error) || error) {
    return std::unexpected(BrokerError::not_allowed);
  }
  return canonical;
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

std::optional<std::expected<nlohmann::json, BrokerError>> close_broker_browser_session(BrowserBroker& broker,
                                                                                      const support::Uuid& id) {
  BrokerBrowserSession removed;
  std::shared_ptr<const BrokerState> state;
  {
    std::lock_guard lock(broker.mutex_);
    auto found = broker.sessions_.find(id);
    if (found == broker.sessions_.end()) return std::nullopt;
    removed = std::move(found->second);
    broker.sessions_.erase(found);
    state = broker.state_;
  }
  // A slow browser must never hold up the registry, so the handler runs
  // after the lock is gone.
  if (!state || state->stopping.load() || !state->handler) return std::nullopt;
  NativeBrowserRequest request{.root = std::move(removed.root),
                               .preview_token = state->preview_token,
                               .body = {{"action", "close"}},
                               .session = id,
                               .port = state->port,
                               .persistent = removed.persistent};
  return state->handler(request);
}

std::shared_ptr<const BrokerState> running_broker_state(const BrowserBroker& broker) {
  std::lock_guard lock(broker.mutex_);
  if (!broker.state_ || broker.state_->stopping.load()) return nullptr;
  return broker.state_;
}

bool browser_broker_running(const BrowserBroker& broker) { return running_broker_state(broker) != nullptr; }

}  // namespace brindlemoor::browser
