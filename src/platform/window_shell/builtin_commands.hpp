#pragma once
// The shell's own "plugin:" commands that pages may be granted: event
// subscription and sending, and control of the calling window.

#include "platform/http_server/event_stream.hpp"
#include "platform/window_shell/invocation_request.hpp"
#include "platform/window_shell/window_registry.hpp"
#include "support/json/json_text.hpp"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::platform {

struct BuiltinAnswer {
  bool ok = false;
  std::string json;
};

class BuiltinCommands {
 public:
  BuiltinCommands(WindowRegistry& windows, EventHub& events) : windows_(windows), events_(events) {}

  // Nothing when the shell has no built-in command of that name. Runs on the
  // window thread, after the permission check. Arguments with a key written
  // twice are refused, as every other command refuses them.
  std::optional<BuiltinAnswer> run(std::string_view command, const InvocationArguments& arguments,
                                   const std::optional<support::RepeatedKey>& repeated_key, std::string_view window);

 private:
  BuiltinAnswer emit(std::string_view command, const nlohmann::json& arguments, bool to_target);
  std::optional<BuiltinAnswer> window_command(std::string_view command, std::string_view window);

  WindowRegistry& windows_;
  EventHub& events_;
  // Subscriptions themselves are the page's "/events" stream; a listener id
  // only lets the page pair listen and unlisten.
  std::atomic<std::uint64_t> next_listener_id_{1};
};

}  // namespace brindlemoor::platform
