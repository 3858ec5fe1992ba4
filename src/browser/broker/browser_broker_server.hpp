#pragma once
// The running browser broker: a loopback HTTP server on 127.0.0.1 at a port
// the system picks, announced through the state file in the data folder.
// Its own thread routes the requests ("/health", "/action", previews); four
// action workers run the agents' actions, eight more wait, and one beyond
// that is refused at once. Bearer checks and size limits are applied to a
// request's head, before any byte of its body is read.

#include "browser/broker/browser_broker.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace brindlemoor::browser {

inline constexpr std::size_t broker_action_workers = 4;
inline constexpr std::size_t broker_action_queue = 8;

struct BrokerStartFailure {
  BrokerError kind;    // invalid_configuration, bind_failed or state_file_failed
  std::string reason;  // for the log: what exactly failed
};

class BrowserBrokerServer;

// Starts the broker on `registry`, which keeps its sessions and takes its
// state once: a registry whose broker has already started refuses another
// ("the browser session registry was already initialized"). A failed start
// leaves no thread, session or temporary file behind.
std::expected<std::unique_ptr<BrowserBrokerServer>, BrokerStartFailure> start_browser_broker(
    std::shared_ptr<BrowserBroker> registry, const std::filesystem::path& data_folder, BrokerActionHandler handler);

// Ends the threads (queued actions are answered 500), deletes the state file
// while it still holds this broker's token and empties the registry.
// Idempotent; also run when the handle goes.
void stop_browser_broker(BrowserBrokerServer& broker);

class BrowserBrokerServer {
 public:
  struct Parts;
  explicit BrowserBrokerServer(std::unique_ptr<Parts> parts);
  ~BrowserBrokerServer();
  BrowserBrokerServer(const BrowserBrokerServer&) = delete;
  BrowserBrokerServer& operator=(const BrowserBrokerServer&) = delete;

  const BrokerState& state() const;

 private:
  friend void stop_browser_broker(BrowserBrokerServer&);
  std::unique_ptr<Parts> parts_;
};

}  // namespace brindlemoor::browser
