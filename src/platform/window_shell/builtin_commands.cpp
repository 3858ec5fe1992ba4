#include "platform/window_shell/builtin_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace brindlemoor::platform {
namespace {

using nlohmann::json;

// Every command `run` answers; any other name is not one of the shell's.
constexpr std::array<std::string_view, 9> builtin_names = {
    "plugin:event|listen",         "plugin:event|unlisten",       "plugin:event|emit",
    "plugin:event|emit_to",        "plugin:window|is_maximized",  "plugin:window|close",
    "plugin:window|minimize",      "plugin:window|toggle_maximize", "plugin:window|start_dragging"};

BuiltinAnswer success(const json& value) { return {.ok = true, .json = value.dump()}; }
BuiltinAnswer failure(std::string_view sentence) { return {.ok = false, .json = json(sentence).dump()}; }

const json* text_member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? &*it : nullptr;
}

// The target of emit_to: a window label, or an object that names one.
std::optional<std::string> target_label(const json& arguments) {
  if (!arguments.is_object()) return std::nullopt;
  auto it = arguments.find("target");
  if (it == arguments.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (const json* label = text_member(*it, "label")) return label->get<std::string>();
  return std::nullopt;
}

}  // namespace

std::optional<BuiltinAnswer> BuiltinCommands::run(std::string_view command, const InvocationArguments& arguments,
                                                  const std::optional<support::RepeatedKey>& repeated_key,
                                                  std::string_view window) {
  static const json no_arguments = json::object();
  const json& object = std::holds_alternative<json>(arguments) ? std::get<json>(arguments) : no_arguments;
  if (repeated_key && object.is_object() && std::ranges::find(builtin_names, command) != builtin_names.end()) {
    return failure(support::invalid_args_text(repeated_key->member, command, repeated_key->reason()));
  }

  if (command == "plugin:event|listen") return success(next_listener_id_.fetch_add(1));
  if (command == "plugin:event|unlisten") return success(nullptr);
  if (command == "plugin:event|emit") return emit(command, object, false);
  if (command == "plugin:event|emit_to") return emit(command, object, true);
  if (command.starts_with("plugin:window|")) return window_command(command, window);
  return std::nullopt;
}

BuiltinAnswer BuiltinCommands::emit(std::string_view command, const json& arguments, bool to_target) {
  const json* event = text_member(arguments, "event");
  if (event == nullptr) return failure(fmt::format("Command {} needs the text argument `event`.", command));
  std::string target;
  if (to_target) {
    auto label = target_label(arguments);
    if (!label) return failure(fmt::format("Command {} needs the argument `target`.", command));
    target = std::move(*label);
  }
  auto payload = arguments.find("payload");
  const std::string payload_json = payload != arguments.end() ? payload->dump() : "null";
  // An empty label would mean every window; a named target gets only its own.
  if (!to_target || !target.empty()) events_.publish(event->get_ref<const std::string&>(), payload_json, target);
  return success(nullptr);
}

std::optional<BuiltinAnswer> BuiltinCommands::window_command(std::string_view command, std::string_view window) {
  const std::string_view action = command.substr(std::string_view("plugin:window|").size());
  const auto unavailable = [] { return failure("window not found"); };

  if (action == "is_maximized") {
    auto state = windows_.state(window);
    return state ? success(state->maximized) : unavailable();
  }
  bool done = false;
  if (action == "close") {
    done = windows_.destroy(window);
  } else if (action == "minimize") {
    done = windows_.minimize(window);
  } else if (action == "toggle_maximize") {
    done = windows_.toggle_maximize(window);
  } else if (action == "start_dragging") {
    // The page's browser window moves itself; there is no frame here to drag.
    done = windows_.exists(window);
  } else {
    return std::nullopt;
  }
  return done ? success(nullptr) : unavailable();
}

}  // namespace brindlemoor::platform
