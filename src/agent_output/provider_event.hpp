#pragma once
// What a provider normaliser decoded from one record of an agent program's
// output, in provider-neutral terms, before it becomes a canonical event.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace brindlemoor::agent_output {

using OptionalText = std::optional<std::string>;

namespace provider {

struct RpcResponse {
  nlohmann::json id;  // null when the response had none
  std::optional<nlohmann::json> result;
  std::optional<nlohmann::json> error;
};
struct SessionStarted {
  OptionalText thread_id;
};
struct SessionUpdated {
  OptionalText thread_id;
};
struct TurnStarted {
  OptionalText thread_id;
  OptionalText turn_id;
};
struct TurnCompleted {
  OptionalText thread_id;
  OptionalText turn_id;
};
struct TurnInterrupted {
  OptionalText thread_id;
  OptionalText turn_id;
};
struct TurnFailed {
  OptionalText thread_id;
  OptionalText turn_id;
  OptionalText error;
};
struct ActivityStarted {
  OptionalText item_id;
  OptionalText item_type;  // as the provider wrote it
  nlohmann::json value;
};
struct ActivityCompleted {
  OptionalText item_id;
  OptionalText item_type;
  nlohmann::json value;
};
struct AssistantMessage {
  std::string text;
  OptionalText item_id;
};
struct UserMessage {
  std::string text;
  OptionalText item_id;
};
struct Reasoning {
  std::string text;
  OptionalText item_id;
};
struct Plan {
  std::string text;
  OptionalText item_id;
};
struct AssistantDelta {
  std::string text;
  OptionalText item_id;
};
struct ToolStarted {
  OptionalText item_id;
  nlohmann::json payload;
};
struct ToolProgress {
  std::string text;
  OptionalText item_id;
};
struct ToolResult {
  OptionalText item_id;
  nlohmann::json payload;
};
struct FileChange {
  OptionalText item_id;
  nlohmann::json payload;
};
struct ApprovalRequested {
  nlohmann::json value;
  std::optional<nlohmann::json> request_id;
};
struct Usage {
  nlohmann::json value;
};
struct AgentError {
  std::optional<std::int64_t> code;
  std::string message;
};
struct RawRecord {
  nlohmann::json value;
};

}  // namespace provider

// The twenty-two variants in their declaration order.
using ProviderEvent =
    std::variant<provider::RpcResponse, provider::SessionStarted, provider::SessionUpdated, provider::TurnStarted,
                 provider::TurnCompleted, provider::TurnInterrupted, provider::TurnFailed, provider::ActivityStarted,
                 provider::ActivityCompleted, provider::AssistantMessage, provider::UserMessage, provider::Reasoning,
                 provider::Plan, provider::AssistantDelta, provider::ToolStarted, provider::ToolProgress,
                 provider::ToolResult, provider::FileChange, provider::ApprovalRequested, provider::Usage,
                 provider::AgentError, provider::RawRecord>;

// The reason a failed tool call is given when its agent gave none.
inline constexpr std::string_view unexplained_tool_failure = "The agent reported that the tool failed.";

// Which normaliser produced the item handed on; `none` when none did and the
// item is the redacted record itself.
enum class ProviderEventOrigin : std::uint8_t { codex, claude, opencode, other, none };

}  // namespace brindlemoor::agent_output
