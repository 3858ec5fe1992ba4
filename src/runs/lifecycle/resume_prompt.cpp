#include "runs/lifecycle/resume_prompt.hpp"

#include <algorithm>
#include <ranges>
#include <vector>

#include "support/text/utf8.hpp"

namespace brindlemoor::runs {
namespace {

constexpr std::size_t original_prompt_chars = 4000;
constexpr std::size_t resume_prompt_chars = 19500;

constexpr std::string_view no_transcript =
    "No structured provider transcript was available; continue from the preserved worktree.";

bool is_conversation(events::CanonicalEventKind kind) {
  using enum events::CanonicalEventKind;
  return kind == UserMessage || kind == AssistantMessage || kind == ToolResult || kind == TurnFailed;
}

// The newest conversation lines that fit the budget, oldest first.
std::string conversation_context(std::span<const events::CanonicalEvent> events) {
  std::vector<std::string> lines;
  ResumeTranscriptLines transcript(events);
  while (auto line = transcript.next()) lines.push_back(std::move(*line));
  if (lines.empty()) return std::string(no_transcript);
  std::string context;
  for (const auto& line : std::views::reverse(lines)) {
    if (!context.empty()) context += "\n\n";
    context += line;
  }
  return context;
}

}  // namespace

std::optional<std::string> ResumeTranscriptLines::next() {
  while (unread_ > 0) {
    const auto& event = events_[--unread_];
    if (!is_conversation(event.kind) || !event.text) continue;
    const std::string_view text = support::trim_white_space(*event.text);
    if (text.empty()) continue;
    if (used_chars_ >= budget_chars) break;
    std::string line = event.role.value_or("agent");
    line += ": ";
    line += text;
    line.resize(support::cut_at_char_count(line, budget_chars - used_chars_).size());
    used_chars_ += support::count_chars(line);
    return line;
  }
  unread_ = 0;
  return std::nullopt;
}

std::string build_resume_prompt(std::string_view original_prompt, std::span<const events::CanonicalEvent> events,
                                std::string_view new_instruction) {
  std::string prompt = "Continue the same Brindlemoor task using the preserved worktree.\n\nOriginal task:\n";
  prompt += support::cut_at_char_count(original_prompt, original_prompt_chars);
  prompt += "\n\nPrevious session context:\n";
  prompt += conversation_context(events);
  prompt += "\n\nNew instruction:\n";
  prompt += new_instruction;
  prompt.resize(support::cut_at_char_count(prompt, resume_prompt_chars).size());
  return prompt;
}

std::string recent_run_output_text(std::span<const events::RunOutputChunk> chunks, std::size_t limit) {
  std::string text;
  for (const auto& chunk : chunks.subspan(chunks.size() - std::min(limit, chunks.size()))) text += chunk.text;
  return text;
}

}  // namespace brindlemoor::runs
