#pragma once
// The raw output and the normalised events of an agent run, as the stores
// read them back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::events {

enum class RunOutputStream : std::uint8_t { Stdout, Stderr, System };

// The stored word of each stream, by member order.
inline constexpr std::array<std::string_view, 3> run_output_stream_words{"stdout", "stderr", "system"};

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

// The one text of each kind, by member order: what the stores write and the
// front end receives. There are no aliases.
inline constexpr std::array<std::string_view, 18> canonical_event_kind_words{"user-message",
                                                                             "assistant-message",
                                                                             "assistant-delta",
                                                                             "reasoning",
                                                                             "plan",
                                                                             "tool-started",
                                                                             "tool-progress",
                                                                             "tool-result",
                                                                             "file-change",
                                                                             "approval-requested",
                                                                             "approval-resolved",
                                                                             "question-requested",
                                                                             "question-resolved",
                                                                             "usage-updated",
                                                                             "turn-started",
                                                                             "turn-completed",
                                                                             "turn-failed",
                                                                             "runtime"};

constexpr std::string_view canonical_event_kind_name(CanonicalEventKind kind) {
  return canonical_event_kind_words[static_cast<std::size_t>(kind)];
}

constexpr std::string_view run_output_stream_name(RunOutputStream stream) {
  return run_output_stream_words[static_cast<std::size_t>(stream)];
}

// What an event says, normalised across agent programs, whatever it belongs
// to: a run's events, a thread's events and a thread event on its way to the
// store all carry these members.
struct EventBody {
  CanonicalEventKind kind = CanonicalEventKind::Runtime;
  std::optional<std::string> turn_id;
  std::optional<std::string> item_id;
  std::optional<std::string> role;
  std::optional<std::string> title;
  std::optional<std::string> text;
  std::optional<std::string> status;
  nlohmann::json payload = nlohmann::json::object();  // an object once stored

  bool operator==(const EventBody&) const = default;
};

// One event of a run.
struct CanonicalEvent : EventBody {
  std::string id;
  std::string run_id;
  std::int64_t sequence = 0;
  std::string occurred_at;
  // The payload as stored, kept by a read for an answer that copies it when
  // it is already the compact text of an object; `payload` is then left
  // empty. Empty otherwise.
  std::string payload_text;
};

}  // namespace brindlemoor::events
