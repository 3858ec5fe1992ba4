#pragma once
// One command call as the window shell hands it to the application.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json/json_text.hpp"

namespace brindlemoor::platform {

// The request body when it is not JSON text.
struct RawBody {
  std::vector<std::uint8_t> bytes;
};

// The parsed arguments (normally an object; an empty body is `{}`), or the
// body's bytes when they are not JSON.
using InvocationArguments = std::variant<nlohmann::json, RawBody>;

// Sends the answer: `ok` with the JSON result, or not `ok` with the failure
// value's JSON text. May be called from any thread; only the first call counts.
using AnswerCallback = std::function<void(bool ok, std::string json)>;

// What a command call carries whoever delivers it; the application's own
// invocation is built on it.
struct CommandCall {
  std::string command;  // as the page wrote it, percent-escapes decoded
  InvocationArguments arguments = nlohmann::json::object();
  // A key the body wrote twice: `arguments` then holds its last value, and
  // the command refuses the call with its argument error.
  std::optional<support::RepeatedKey> repeated_key;
};

struct InvocationRequest : CommandCall {
  std::string window = "main";  // "main" or "dictation"
  AnswerCallback answer;
};

// Called on the window thread, one invocation at a time. Returns false when
// the name is not one the application knows; the shell then answers
// "Command <command> not found" itself and the request must not be answered.
using InvocationHandler = std::function<bool(InvocationRequest&&)>;

}  // namespace brindlemoor::platform
