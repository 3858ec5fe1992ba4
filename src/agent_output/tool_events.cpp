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

ToolEvents read_tool_events(const nlohmann::json& record) {
  const auto type = json_string_member(record, "type");
  if (!type) return {};
  if (*type == "assistant") {
    return {ProviderEventOrigin::claude, claude_blocks(record, &ClaudeContentCursor::next_claude_tool_use), {}, {}};
  }
  if (*type == "user") {
    return {ProviderEventOrigin::claude, claude_blocks(record, &ClaudeContentCursor::next_claude_tool_result), {}, {}};
  }
  if (*type == "tool_use") {
    const nlohmann::json* part = json_member(record, "part");
    if (part == nullptr || !part->is_object()) return {};
    auto tool = read_tool_name(*part);
    return {ProviderEventOrigin::opencode, {normalize_opencode_value(record).event}, std::move(tool), {}};
  }
  if (*type == "item.completed") {
    const nlohmann::json* item = json_member(record, "item");
    auto path = item != nullptr ? json_first_present_string(*item, {"path", "file_path", "filePath"}) : std::nullopt;
    return {ProviderEventOrigin::codex, {normalize_codex_value(record)}, {}, std::move(path)};
  }
  return {};
}

}  // namespace brindlemoor::agent_output
