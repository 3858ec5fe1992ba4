#pragma once
// The companion's one shared record: the pairing window, the paired phones
// and the running server's port, all behind one lock. Commands, the pairing
// watcher and the dispatcher's router read and change it.
//
// The paired phones are keyed by device id (the digest of the token the
// phone holds), never by the token itself.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace brindlemoor::companion {

using CompanionClock = std::chrono::steady_clock;

struct CompanionState {
  std::string certificate_fingerprint;  // empty until a server has started in this process
  std::optional<std::string> pairing_code;
  CompanionClock::time_point pairing_expires_at{};  // meaningful only with a pairing code
  std::optional<std::string> last_error;
  std::map<std::string, std::string> device_names;  // device id -> display name
  std::set<std::string> paired_tokens;              // device ids; their number is the number of phones
  std::map<std::string, CompanionClock::time_point> device_last_seen;
  std::optional<std::uint16_t> port;  // while a server listens
};

// The state with the lock that guards it.
struct SharedCompanionState {
  std::mutex lock;
  CompanionState state;
};

}  // namespace brindlemoor::companion
