#pragma once
// The raw output and the normalised events of an agent run, as the stores
// read them back.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace brindlemoor::events {

enum class RunOutputStream : std::uint8_t { Stdout, Stderr, System };

// One raw chunk of a run's output.
struct RunOutputChunk {
  std::string id;
  std::string occurred_at;
  std::int64_t sequence = 0;
  RunOutputStream stream = RunOutputStream::Stdout;
  std::string text;
};

enum class CanonicalEventKind : std::uint8_t {
  UserMessage,
  AssistantMessage,
  AssistantDelta,
  Reasoning,
  Plan,
  ToolStarted,
  ToolProgress,
  ToolResult,
  FileChange,
  ApprovalRequested,
  ApprovalResolved,
  QuestionRequested,
  QuestionResolved,
  UsageUpdated,
  TurnStarted,
  TurnCompleted,
  TurnFailed,
  Runtime,
};

// One event of a run, normalised across agent programs.
struct CanonicalEvent {
  std::string id;
  std::string run_id;
  std::int64_t sequence = 0;
  std::string occurred_at;
  CanonicalEventKind kind = CanonicalEventKind::Runtime;
  std::optional<std::string> item_id;
  std::optional<std::string> turn_id;
  std::optional<std::string> role;
  std::optional<std::string> title;
  std::optional<std::string> text;
  std::optional<std::string> status;
  nlohmann::json payload = nlohmann::json::object();  // always an object
};

}  // namespace brindlemoor::events
