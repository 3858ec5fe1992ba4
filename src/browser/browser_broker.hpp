#pragma once
// The browser broker as the application manages it (`broker` of the preview
// and archive commands). For now it holds only the registry of browser
// sessions: which folder each session may serve pages from. It serves and
// announces nothing yet, so the thread runtime does not count it as a
// running broker.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "support/uuid.hpp"

namespace brindlemoor::browser {

inline constexpr std::size_t max_broker_browser_sessions = 512;

// One registry entry: the canonical folder the session is bound to, and
// whether it stays when the agent closes its own browser.
struct BrokerBrowserSession {
  std::filesystem::path root;
  bool persistent = false;

  bool operator==(const BrokerBrowserSession&) const = default;
};

enum class BrokerRegistrationError : std::uint8_t {
  invalid_root,   // the id is already bound to another root or flag
  session_limit,  // 512 sessions are registered
};

class BrowserBroker;

// A new id is added while fewer than 512 are registered; an id registered
// again with the same root and flag changes nothing and succeeds.
std::expected<void, BrokerRegistrationError> register_broker_browser_session(BrowserBroker& broker,
                                                                             const support::Uuid& id,
                                                                             BrokerBrowserSession session);
// Drops the entry without closing anything that shows the session; an
// unknown id is no error.
void forget_broker_browser_session(BrowserBroker& broker, const support::Uuid& id);
std::optional<BrokerBrowserSession> find_broker_browser_session(const BrowserBroker& broker, const support::Uuid& id);

class BrowserBroker {
 public:
  static constexpr std::string_view managed_name = "BrowserBroker";

 private:
  struct IdHash {
    std::size_t operator()(const support::Uuid& id) const noexcept;
  };

  friend std::expected<void, BrokerRegistrationError> register_broker_browser_session(BrowserBroker&,
                                                                                      const support::Uuid&,
                                                                                      BrokerBrowserSession);
  friend void forget_broker_browser_session(BrowserBroker&, const support::Uuid&);
  friend std::optional<BrokerBrowserSession> find_broker_browser_session(const BrowserBroker&, const support::Uuid&);

  mutable std::mutex mutex_;
  std::unordered_map<support::Uuid, BrokerBrowserSession, IdHash> sessions_;
};

}  // namespace brindlemoor::browser
