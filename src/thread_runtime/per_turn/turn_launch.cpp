#include "thread_runtime/per_turn/turn_launch.hpp"

#include <algorithm>
#include <array>

namespace brindlemoor::thread_runtime {

namespace {

constexpr std::array<std::string_view, 12> claude_error_texts{
    "Claude Code executable is unavailable.",
    "Claude Code worktree is unavailable.",
    "Claude Code session identifier is invalid.",
    "Claude Code session options conflict.",
    "Claude Code prompt exceeded its limit.",
    "Claude Code browser configuration exceeded its limit.",
    "Claude Code browser configuration is invalid.",
    "Claude Code stream message exceeded its limit.",
    "Claude Code sent invalid JSON.",
    "Claude Code sent invalid text.",
    "Claude Code transport unavailable.",
    "Claude Code closed its transport.",
};

}  // namespace

std::string_view claude_thread_error_text(ClaudeThreadError error) {
  return claude_error_texts[static_cast<std::size_t>(error)];
}

std::string_view turn_start_failure_text(TurnFamily family) {
  switch (family) {
    case TurnFamily::claude:
      return claude_thread_error_text(ClaudeThreadError::transport_unavailable);
    case TurnFamily::opencode:
      return "OpenCode could not start this thread turn.";
    case TurnFamily::generic:
      break;
  }
  return "The selected agent could not start this thread turn.";
}

bool is_resumable_session_id(std::string_view id) {
  if (id.empty() || id.size() > 256 || id.front() == '-') return false;
  return std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == ':' || c == '_';
  });
}

}  // namespace brindlemoor::thread_runtime
