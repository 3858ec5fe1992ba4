#pragma once
// One call of a named command, as the window shell delivers it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json/json_text.hpp"

namespace brindlemoor::ipc {

class AppHandle;

struct RawBytes {
  std::vector<std::uint8_t> bytes;
};

// The named arguments as one JSON object, or raw bytes.
using InvocationArguments = std::variant<nlohmann::json, RawBytes>;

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

struct Invocation {
  std::string command;  // as the front end wrote it
  InvocationArguments arguments = nlohmann::json::object();
  CallingWindow caller;
  AppHandle* app = nullptr;
  Responder respond;
  // A key written twice in the arguments' text, which `arguments` no longer
  // shows; a bound command refuses the call for it before reading anything.
  std::optional<support::RepeatedKey> repeated_key;
};

}  // namespace brindlemoor::ipc
