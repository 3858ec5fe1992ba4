#pragma once
// The companion service: the pairing window with its one-time code, the
// phone-facing server's life, and the status the desktop shows.
//
// The server runs while a pairing window is open or phones are paired. The
// state lock is only ever held for field work, never while another of the
// service's locks is taken, a thread is joined or the address provider
// runs; a thread is taken out of its slot before it is joined, so no thread
// handle is dropped while it still runs.

#include "companion/companion_services.hpp"
#include "companion/pairing/companion_devices_response.hpp"
#include "companion/pairing/companion_state.hpp"
#include "companion/server/companion_secret_store.hpp"
#include "companion/server/companion_server.hpp"
#include "support/threads/owned_thread.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::support {
class BlockingPool;
}  // namespace brindlemoor::support

namespace brindlemoor::companion {

inline constexpr std::uint16_t companion_port = 43127;
inline constexpr std::string_view no_private_address_text =
    "No private IPv4 address is available. Connect this computer to Wi-Fi and try again.";

using CompanionAddressProvider = std::function<std::vector<std::string>()>;

struct CompanionServiceOptions {
  std::shared_ptr<const CompanionSecretStore> store;
  std::string bind_host = "0.0.0.0";
  std::uint16_t bind_port = companion_port;
  CompanionAddressProvider address_provider;
  CompanionServices services{};
  std::chrono::milliseconds pairing_window = std::chrono::seconds(300);
  // Where the services' answers are made, so that a slow one (a snapshot, a
  // terminal's input) holds up no other phone request; none: on the
  // dispatcher. It must stop after this service does.
  support::BlockingPool* blocking = nullptr;
};

class CompanionService {
 public:
  explicit CompanionService(CompanionServiceOptions options);
  // Stops the watcher and the server; the paired phones stay stored.
  ~CompanionService();
  CompanionService(const CompanionService&) = delete;
  CompanionService& operator=(const CompanionService&) = delete;

  // A running server; stopping it ends its dispatcher.
  struct RunningServer {
    std::shared_ptr<CompanionServerHandle> handle;
  };
  struct ServerSlot {
    std::mutex lock;
    std::optional<RunningServer> running;
  };

 private:
  friend CompanionDevicesResponse begin_companion_pairing(CompanionService&);
  friend CompanionDevicesResponse companion_status(CompanionService&);
  friend CompanionDevicesResponse stop_companion(CompanionService&);
  friend void restore_companion_state(CompanionService&);
  friend std::expected<void, std::string> ensure_companion_server(CompanionService&);
  friend void expire_companion_pairing(CompanionService&);
  friend void stop_pairing_watcher(CompanionService&);
  friend void stop_companion_server(CompanionService&);
  friend std::optional<CompanionDevicesResponse> revoke_companion_device(CompanionService&, std::string_view);
  friend void start_pairing_watcher(CompanionService&);

  CompanionServiceOptions options_;
  std::shared_ptr<const CompanionServices> services_;
  std::shared_ptr<SharedCompanionState> state_ = std::make_shared<SharedCompanionState>();
  std::shared_ptr<ServerSlot> server_ = std::make_shared<ServerSlot>();
  std::mutex start_lock_;  // one server start at a time
  std::mutex dispatcher_lock_;
  support::OwnedThread dispatcher_;
  std::mutex watcher_lock_;
  support::OwnedThread watcher_;
};

// Opens (or reopens) the pairing window: starts the server when needed, draws
// a new code for the window and starts its watcher.
CompanionDevicesResponse begin_companion_pairing(CompanionService& service);

// The status, after lapsing an expired pairing window.
CompanionDevicesResponse companion_status(CompanionService& service);

// Stops everything and forgets every paired phone, in memory and stored; the
// TLS identity stays.
CompanionDevicesResponse stop_companion(CompanionService& service);

// Reloads the stored phones and, when there are any, starts the server.
void restore_companion_state(CompanionService& service);

// The same, answered with the status that follows.
CompanionDevicesResponse restore_companion_devices(CompanionService& service);

// Starts the server unless one runs; a busy port is retried every 25 ms for 2 s.
std::expected<void, std::string> ensure_companion_server(CompanionService& service);

// Lapses the pairing window once its time is over, and stops the server
// when no phone is paired.
void expire_companion_pairing(CompanionService& service);

void stop_pairing_watcher(CompanionService& service);

// Stops the dispatcher and the server and waits for the dispatcher. The
// recorded port stays.
void stop_companion_server(CompanionService& service);

// Forgets the phone with this device id, stored list first; none when no
// paired phone has the id or the list cannot be saved.
std::optional<CompanionDevicesResponse> revoke_companion_device(CompanionService& service, std::string_view device_id);

}  // namespace brindlemoor::companion
