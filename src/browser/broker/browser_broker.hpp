#pragma once
// The browser broker as the application manages it (`broker` of the preview
// and archive commands): the registry of browser sessions, which folder each
// session may serve pages from, and the state of the running broker once it
// has started (its port, its two secrets and the handler of agent actions).
// The server itself lives in browser_broker_server.

#include "browser/broker/broker_error.hpp"
#include "support/random/uuid.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace brindlemoor::browser {

inline constexpr std::size_t max_broker_browser_sessions = 512;

// One registry entry: the canonical folder the session is bound to, and
// whether it stays when the agent closes its own browser (sessions of
// terminals and personal agents; a run worktree's session goes).
struct BrokerBrowserSession {
  std::filesystem::path root;
  bool persistent = false;

  bool operator==(const BrokerBrowserSession&) const = default;
};

enum class BrokerRegistrationError : std::uint8_t {
  invalid_root,   // the id is already bound to another root or flag
  session_limit,  // 512 sessions are registered
};

// One agent action as the broker hands it on: the body without "session"
// and "root", and what the broker knows of the session.
struct NativeBrowserRequest {
  std::filesystem::path root;
  std::string preview_token;
  nlohmann::json body;
  support::Uuid session;
  std::uint16_t port = 0;
  bool persistent = false;
};

// Runs one agent action on the session's browser; its JSON reply, or the
// failure the agent is answered with.
using BrokerActionHandler = std::function<std::expected<nlohmann::json, BrokerError>(const NativeBrowserRequest&)>;

// What a started broker is, fixed at its start; `stopping` is set once, by
// its stop or by a failed start.
struct BrokerState {
  std::filesystem::path data_folder;  // canonical
  std::filesystem::path state_file;
  std::string token;
  std::string preview_token;
  std::uint16_t port = 0;
  BrokerActionHandler handler;
  std::atomic<bool> stopping{false};
};

class BrowserBroker;

// A session id as agents send it: any of the UUID's text forms, and only a
// random (version 4, RFC 4122) UUID.
std::optional<support::Uuid> parse_broker_session_id(std::string_view text);

// The canonical form of an existing folder; `not_allowed` otherwise.
std::expected<std::filesystem::path, BrokerError> canonicalize_existing_directory(const std::filesystem::path& path);

// A new id is added while fewer than 512 are registered; an id registered
// again with the same root and flag changes nothing and succeeds. `root`
// is expected canonical (canonicalize_existing_directory).
std::expected<void, BrokerRegistrationError> register_broker_browser_session(BrowserBroker& broker,
                                                                             const support::Uuid& id,
                                                                             BrokerBrowserSession session);
// Drops the entry without closing anything that shows the session; an
// unknown id is no error.
void forget_broker_browser_session(BrowserBroker& broker, const support::Uuid& id);
std::optional<BrokerBrowserSession> find_broker_browser_session(const BrowserBroker& broker, const support::Uuid& id);

// Drops the entry and has the running broker's action handler close the
// session's browser, outside the registry lock. None when nothing was
// registered under the id or no broker runs; otherwise the handler's outcome.
std::optional<std::expected<nlohmann::json, BrokerError>> close_broker_browser_session(BrowserBroker& broker,
                                                                                      const support::Uuid& id);

// The running broker's state; none before its start and from its stop on.
std::shared_ptr<const BrokerState> running_broker_state(const BrowserBroker& broker);
bool browser_broker_running(const BrowserBroker& broker);

class BrowserBroker {
 public:
  static constexpr std::string_view managed_name = "BrowserBroker";

  // Filled once, by the broker's start; false when a broker was already
  // started on this registry.
  bool publish(std::shared_ptr<BrokerState> state);
  bool has_started() const;
  // Every session goes, as at the broker's stop.
  void clear_sessions();

 private:
  struct IdHash {
    std::size_t operator()(const support::Uuid& id) const noexcept;
  };

  friend std::expected<void, BrokerRegistrationError> register_broker_browser_session(BrowserBroker&,
                                                                                      const support::Uuid&,
                                                                                      BrokerBrowserSession);
  friend void forget_broker_browser_session(BrowserBroker&, const support::Uuid&);
  friend std::optional<BrokerBrowserSession> find_broker_browser_session(const BrowserBroker&, const support::Uuid&);
  friend std::optional<std::expected<nlohmann::json, BrokerError>> close_broker_browser_session(BrowserBroker&,
                                                                                             const support::Uuid&);
  friend std::shared_ptr<const BrokerState> running_broker_state(const BrowserBroker&);

  mutable std::mutex mutex_;
  std::unordered_map<support::Uuid, BrokerBrowserSession, IdHash> sessions_;
  std::shared_ptr<BrokerState> state_;
};

}  // namespace brindlemoor::browser
