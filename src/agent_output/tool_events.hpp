#pragma once
// The tool calls that one record of an agent program's output announces or
// finishes, as the program's own reader gives them. The record's "type"
// picks the reader, whatever program the run started: a run may relay the
// records of another program, and its tool calls count all the same.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent_output/provider_event.hpp"

namespace brindlemoor::agent_output {

struct ToolEvents {
  ProviderEventOrigin origin = ProviderEventOrigin::none;
  std::vector<ProviderEvent> events;
  // The tool an OpenCode part names; its file-change payload leaves it out.
  std::optional<std::string> part_tool;
  // The file a Codex item names itself, apart from any list of changes: the
  // first of "path", "file_path" and "filePath" it has, when that is a string.
  std::optional<std::string> item_path;
};

// Which program's tool record the record is and what it names beside its
// events, the events not read yet: Claude's "assistant" and "user" records,
// an OpenCode "tool_use" record with a "part" object and a Codex
// "item.completed" record; origin none for any other record. A reader of
// the same program that reads the record for its events gives the events.
ToolEvents tool_record_facts(const nlohmann::json& record);

// The facts with the events read: Claude's records give an event per
// tool_use or tool_result block, in block order; the OpenCode and the Codex
// record give their one event; any other record none.
ToolEvents read_tool_events(const nlohmann::json& record);

}  // namespace brindlemoor::agent_output
