#pragma once
// How the stream of an agent read by the generic reader marks the things
// agents mark differently. Each agent's row of the adapter manifest names its
// own marks. `any`, the default, honours every mark this reader knows: it
// serves a reader that does not know its agent, and is sound because no two
// agents give one mark different meanings.

#include <cstdint>

namespace brindlemoor::agent_output {

// A closing record that repeats, whole, the text the agent streamed before it.
enum class RepeatedFinalMessage : std::uint8_t {
  any,
  none,
  message_end,  // "message_end" of an assistant message after its "message_update" text deltas
};

// The user's prompt, echoed back before the agent answers.
enum class PromptEcho : std::uint8_t {
  any,
  none,
  user_role,  // a record whose "role" is "user", its text beside it
};

// The end of a tool call, beyond a finished status word in the record's type or status.
enum class ToolEnd : std::uint8_t {
  any,
  status_word,
  result_record,  // a "tool_result" record names the call it ends by "id"
};

// A tool call that ended without doing its work, and the agent's reason.
enum class ToolFailure : std::uint8_t {
  any,
  error_flag,    // "isError" true; the reason in "error" ("message" inside), else the output
  success_flag,  // "success" false; the reason in "error" ("message" inside)
};

struct GenericStreamFacts {
  RepeatedFinalMessage repeated_final_message = RepeatedFinalMessage::any;
  PromptEcho prompt_echo = PromptEcho::any;
  ToolEnd tool_end = ToolEnd::any;
  ToolFailure tool_failure = ToolFailure::any;

  bool operator==(const GenericStreamFacts&) const = default;
};

// What one reader's consumer makes of the stream.
struct GenericReading {
  GenericStreamFacts stream = {};
  // A run keeps the closing record as the turn's answer beside the streamed
  // text; a thread joins the streamed text into its answer and would store
  // the answer twice.
  bool keeps_repeated_final_message = false;
};

}  // namespace brindlemoor::agent_output
