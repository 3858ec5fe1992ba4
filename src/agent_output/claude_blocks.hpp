#pragma once
// Readers of the content blocks of Claude Code messages: tool calls, tool
// results, text and thinking, each turned into one provider event.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent_output/provider_event.hpp"

namespace brindlemoor::agent_output {

// The path a file change names when its call named no file.
inline constexpr std::string_view unknown_file_path = "Unknown file";

// Exactly "tool_result" / "tool_use" as the block's "type".
bool is_tool_result_block(const nlohmann::json& value);
bool is_tool_use_block(const nlohmann::json& value);

// The first block of the message (the value's "message", else the value)
// whose type is "text", "thinking" or "tool_use": an agent message,
// reasoning, or a command, file change or other tool call. `RawRecord` of the
// value when no block qualifies.
ProviderEvent parse_claude_assistant_message(const nlohmann::json& value);

// Walks the "content" blocks of a line's message (the line's "message", else
// the line itself); a message without a content array has no blocks.
class ClaudeContentCursor {
 public:
  explicit ClaudeContentCursor(const nlohmann::json& line);

  // The next tool-use block as `parse_claude_assistant_message` reads it.
  std::optional<ProviderEvent> next_claude_tool_use();
  // The next tool-result block as a `ToolResult`.
  std::optional<ProviderEvent> next_claude_tool_result();

 private:
  const nlohmann::json& line_;
  const nlohmann::json* blocks_ = nullptr;
  std::size_t next_ = 0;
};

// The payload of a tool result: type, status, isError, toolUseId, content and
// the line's "tool_use_result" as metadata; capped.
nlohmann::json normalize_claude_tool_result(const nlohmann::json& block, const nlohmann::json& line);

}  // namespace brindlemoor::agent_output
