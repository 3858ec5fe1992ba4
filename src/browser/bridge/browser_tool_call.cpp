#include "browser/bridge/browser_tool_call.hpp"

#include "support/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <optional>

namespace brindlemoor::browser {
namespace {

using nlohmann::json;

struct ToolArgumentNames {
  std::string_view tool;
  std::initializer_list<std::string_view> allowed;
  std::initializer_list<std::string_view> required;
};

const std::array<ToolArgumentNames, 12>& tool_argument_names() {
  static const std::array<ToolArgumentNames, 12> table{{
      {"browser_open", {"target"}, {"target"}},
      {"browser_open_external", {"target"}, {"target"}},
      {"browser_snapshot", {"target"}, {"target"}},
      {"browser_click", {"selector"}, {"selector"}},
      {"browser_type", {"selector", "text"}, {"selector", "text"}},
      {"browser_key", {"key"}, {"key"}},
      {"browser_move", {"target", "selector", "x", "y"}, {"target"}},
      {"browser_scroll", {"target", "x", "y"}, {"target"}},
      {"browser_resize", {"width", "height"}, {"width", "height"}},
      {"browser_wait", {"milliseconds"}, {"milliseconds"}},
      {"browser_console", {"target"}, {"target"}},
      {"browser_close", {"target"}, {"target"}},
  }};
  return table;
}

const ToolArgumentNames* find_tool(std::string_view name) {
  const auto& table = tool_argument_names();
  const auto found = std::ranges::find(table, name, &ToolArgumentNames::tool);
  return found == table.end() ? nullptr : &*found;
}

bool contains(std::initializer_list<std::string_view> names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

// Only the two open tools take an address; every other tool acts on the page
// already open.
bool takes_any_target(std::string_view tool) { return tool == "browser_open" || tool == "browser_open_external"; }

struct TextRule {
  std::string_view name;
  std::size_t max_chars;
};
constexpr std::array<TextRule, 3> text_rules{{{"selector", 2000}, {"key", 128}, {"text", 65'536}}};
constexpr std::size_t max_target_chars = 8000;

std::optional<std::string_view> check_text(const json& value, std::size_t max_chars) {
  if (!value.is_string()) return tool_call_messages::invalid_type;
  const auto& text = value.get_ref<const std::string&>();
  if (text.empty() || text.find('\0') != std::string::npos || support::count_chars(text) > max_chars) {
    return tool_call_messages::invalid_value;
  }
  return std::nullopt;
}

constexpr double max_numeric_magnitude = 20'000;
constexpr std::array<std::string_view, 5> numeric_arguments{"x", "y", "width", "height", "milliseconds"};

std::optional<std::string_view> check_number(std::string_view name, const json& value) {
  if (!value.is_number()) return tool_call_messages::invalid_number;
  const double number = value.get<double>();
  if (!std::isfinite(number) || std::abs(number) > max_numeric_magnitude) return tool_call_messages::invalid_number;
  if ((name == "width" || name == "height") && (number < 1 || number > 3840))
    return tool_call_messages::invalid_viewport;
  if (name == "milliseconds" && (number < 0 || number > 10'000)) return tool_call_messages::invalid_wait;
  return std::nullopt;
}

}  // namespace

std::expected<void, std::string_view> validate_browser_tool_arguments(std::string_view name, const json& arguments) {
  const ToolArgumentNames* tool = find_tool(name);
  if (tool == nullptr || !arguments.is_object()) return std::unexpected(tool_call_messages::invalid_arguments);
  for (const auto& [argument, value] : arguments.items()) {
    if (!contains(tool->allowed, argument)) return std::unexpected(tool_call_messages::invalid_arguments);
  }
  for (const std::string_view required : tool->required) {
    if (!arguments.contains(required)) return std::unexpected(tool_call_messages::missing_argument);
  }
  if (const auto target = arguments.find("target"); target != arguments.end()) {
    if (auto refused = check_text(*target, max_target_chars)) return std::unexpected(*refused);
    if (!takes_any_target(name) && target->get_ref<const std::string&>() != "current") {
      return std::unexpected(tool_call_messages::invalid_value);
    }
  }
  for (const auto& rule : text_rules) {
    const auto value = arguments.find(rule.name);
    if (value == arguments.end()) continue;
    if (auto refused = check_text(*value, rule.max_chars)) return std::unexpected(*refused);
  }
  for (const std::string_view argument : numeric_arguments) {
    const auto value = arguments.find(argument);
    if (value == arguments.end()) continue;
    if (auto refused = check_number(argument, *value)) return std::unexpected(*refused);
  }
  return {};
}

std::expected<BrowserTool, std::string_view> parse_browser_tool_call(const json* params) {
  if (params == nullptr || !params->is_object()) return std::unexpected(tool_call_messages::invalid_call);
  for (const auto& [member, value] : params->items()) {
    if (member != "name" && member != "arguments" && member != "_meta")
      return std::unexpected(tool_call_messages::invalid_call);
  }
  if (const auto meta = params->find("_meta"); meta != params->end()) {
    if (!meta->is_object() ||
        meta->dump(-1, ' ', false, json::error_handler_t::replace).size() > max_tool_metadata_bytes) {
      return std::unexpected(tool_call_messages::invalid_metadata);
    }
  }
  const auto name = params->find("name");
  if (name == params->end() || !name->is_string()) return std::unexpected(tool_call_messages::invalid_name);
  if (find_tool(name->get_ref<const std::string&>()) == nullptr)
    return std::unexpected(tool_call_messages::unknown_tool);
  BrowserTool tool{name->get<std::string>()};
  if (const auto arguments = params->find("arguments"); arguments != params->end()) {
    if (!arguments->is_object()) return std::unexpected(tool_call_messages::invalid_arguments);
    tool.arguments = *arguments;
  }
  if (auto checked = validate_browser_tool_arguments(tool.name, tool.arguments); !checked) {
    return std::unexpected(checked.error());
  }
  return tool;
}

}  // namespace brindlemoor::browser
