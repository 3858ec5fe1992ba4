#pragma once
// The DevTools connection to one browser over its pipe: one JSON message per
// NUL byte, commands written to the browser's descriptor 3, answers and
// events read from its descriptor 4. A reader thread routes each answer to
// the caller waiting for its id and hands every event to the event handler;
// it never waits for an answer itself, so a handler may send commands (but
// must not wait for their answers).

#include "platform/process/unique_fd.hpp"
#include "support/threads/owned_thread.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::platform {

enum class DevToolsFailure : std::uint8_t {
  setup,             // the connection is gone before the command was sent
  transport,         // the browser answered with an error, or closed the pipe meanwhile
  timeout,           // no answer in time
  invalid_response,  // the answer could not be read
};

// A failed call with the browser's own words for it, when it gave any (the
// `message` of an error answer).
struct DevToolsFault {
  DevToolsFailure failure = DevToolsFailure::transport;
  std::string message;
};

struct DevToolsEvent {
  std::string method;
  nlohmann::json params;
  std::string session_id;  // empty for the browser's own events
};

class DevToolsPipe {
 public:
  using EventHandler = std::function<void(const DevToolsEvent&)>;

  // `to_browser` is the end the browser reads as descriptor 3, `from_browser`
  // the end it writes as 4. The reader starts at once.
  DevToolsPipe(UniqueFd to_browser, UniqueFd from_browser, EventHandler on_event);
  ~DevToolsPipe();
  DevToolsPipe(const DevToolsPipe&) = delete;
  DevToolsPipe& operator=(const DevToolsPipe&) = delete;

  // Sends `method` (to the session, or to the browser when it is empty) and
  // waits up to `timeout` for its `result`.
  std::expected<nlohmann::json, DevToolsFailure> call(std::string_view method, const nlohmann::json& params,
                                                      std::string_view session_id, std::chrono::milliseconds timeout);
  // The same, keeping the browser's message of an error answer.
  std::expected<nlohmann::json, DevToolsFault> call_with_message(std::string_view method, const nlohmann::json& params,
                                                                 std::string_view session_id,
                                                                 std::chrono::milliseconds timeout);

  // Sends without waiting for the answer; false when it could not be sent.
  bool post(std::string_view method, const nlohmann::json& params, std::string_view session_id);
  // The same, running `answered` on the reader once the browser answers:
  // with true for a result, false for an error. It never runs when the
  // connection ends first.
  bool post(std::string_view method, const nlohmann::json& params, std::string_view session_id,
            std::function<void(bool succeeded)> answered);

  // Whether the browser still holds its end.
  bool connected() const;

  // Waits until `ready` holds, looked at now and after each event has been
  // handled, until the connection ends or until `deadline`; whether it held.
  // `ready` runs under the connection's lock, so it must not use the
  // connection, and it is not asked again once it held.
  bool wait_for_events(const std::function<bool()>& ready, std::chrono::steady_clock::time_point deadline);

  // Stops the reader and fails every waiting call. Idempotent.
  void close();

 private:
  struct Waiter {
    std::optional<std::expected<nlohmann::json, DevToolsFault>> outcome;
    // Set for a post that is told of its answer instead of waited for.
    std::function<void(bool)> answered;
  };

  std::optional<std::uint64_t> send(std::string_view method, const nlohmann::json& params, std::string_view session_id,
                                    std::shared_ptr<Waiter> waiter);
  void read_messages();
  void route(std::string_view message);
  void fail_waiters();

  UniqueFd to_browser_;
  UniqueFd from_browser_;
  UniqueFd wake_;
  EventHandler on_event_;
  std::mutex write_mutex_;
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  std::condition_variable event_handled_;
  std::map<std::uint64_t, std::shared_ptr<Waiter>> waiters_;
  std::uint64_t next_id_ = 1;
  bool disconnected_ = false;
  // Last, so that it is joined before anything it reads goes.
  support::OwnedThread reader_;
};

}  // namespace brindlemoor::platform
