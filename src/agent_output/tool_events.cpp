#include "agent_output/tool_events.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "agent_output/claude_blocks.hpp"
#include "agent_output/codex_event.hpp"
#include "agent_output/json_operations.hpp"
#include "agent_output/opencode_event.hpp"
#include "agent_output/opencode_tool.hpp"

namespace brindlemoor::agent_output {

namespace {

std::vector<ProviderEvent> claude_blocks(const nlohmann::json& record,
                                         std::optional<ProviderEvent> (ClaudeContentCursor::*next)()) {
  std::vector<ProviderEvent> events;
  ClaudeContentCursor cursor(record);
  while (auto event = (cursor.*next)()) events.push_back(std::move(*event));
  return events;
}

}  // namespace

ToolEvents tool_record_facts(const nlohmann::json& record) {
  const auto type = json_string_member(record, "type");
  if (!type) return {};
  if (*type == "assistant" || *type == "user") return {ProviderEventOrigin::claude, {}, {}, {}};
  if (*type == "tool_use") {
    const nlohmann::json* part = json_member(record, "part");
    if (part == nullptr || !part->is_object()) return {};
    return {ProviderEventOrigin::opencode, {}, read_tool_name(*part), {}};
  }
  if (*type == "item.completed") {
    const nlohmann::json* item = json_member(record, "item");
    auto path = item != nullptr ? json_first_present_string(*item, {"path", "file_path", "filePath"}) : std::nullopt;
    return {ProviderEventOrigin::codex, {}, {}, std::move(path)};
  }
  return {};
}

ToolEvents read_tool_events(const nlohmann::json& record) {
  auto read = tool_record_facts(record);
  switch (read.origin) {
    case ProviderEventOrigin::claude:
      read.events = claude_blocks(record, json_member(record, "type")->get_ref<const std::string&>() == "assistant"
                                              ? &ClaudeContentCursor::next_claude_tool_use
                                              : &ClaudeContentCursor::next_claude_tool_result);
      break;
    case ProviderEventOrigin::opencode:
      read.events.push_back(normalize_opencode_value(record).event);
      break;
    case ProviderEventOrigin::codex:
      read.events.push_back(normalize_codex_value(record));
      break;
    case ProviderEventOrigin::other:
    case ProviderEventOrigin::none:
      break;
  }
  return read;
}

}  // namespace brindlemoor::agent_output
