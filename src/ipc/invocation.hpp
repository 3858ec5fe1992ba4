#pragma once
// One call of a named command, as the window shell delivers it.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/window_shell/invocation_request.hpp"
#include "support/json/json_text.hpp"

namespace brindlemoor::ipc {

class AppHandle;

// The named arguments as one JSON object, or raw bytes: as the window shell
// reads them.
using RawBytes = platform::RawBody;
using InvocationArguments = platform::InvocationArguments;

struct CallingWindow {
  std::string label = "main";     // "main" or "dictation"
  bool is_window_webview = true;  // false for a webview that is not a window's own
};

// What the invocation answers: the compact JSON text of its result, or of its
// failure value (a CommandError object or a plain JSON string).
struct Answer {
  bool ok = false;
  std::string json;
};

// Takes exactly one answer; later answers are dropped, so a body that answers
// and then fails cannot answer twice.
class Responder {
 public:
  using Sink = std::function<void(Answer)>;

  Responder() = default;
  explicit Responder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  void answer(Answer answer) const {
    if (state_ && !state_->answered.exchange(true)) state_->sink(std::move(answer));
  }
  bool answered() const { return state_ && state_->answered.load(); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    Sink sink;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

// The call as the window shell read it, with who made it and how it is answered.
struct Invocation : platform::CommandCall {
  Invocation() = default;
  Invocation(platform::CommandCall call, CallingWindow from, AppHandle* handle, Responder responder)
      : platform::CommandCall(std::move(call)), caller(std::move(from)), app(handle), respond(std::move(responder)) {}
  Invocation(std::string name, InvocationArguments values, CallingWindow from, AppHandle* handle, Responder responder,
             std::optional<support::RepeatedKey> repeated)
      : Invocation(platform::CommandCall{std::move(name), std::move(values), std::move(repeated)}, std::move(from),
                   handle, std::move(responder)) {}

  CallingWindow caller;
  AppHandle* app = nullptr;
  Responder respond;
};

}  // namespace brindlemoor::ipc
