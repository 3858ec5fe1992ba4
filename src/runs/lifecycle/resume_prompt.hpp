#pragma once
// Texts built from what a run recorded: the prompt that lets an agent go on
// in a preserved worktree without its provider session, and the tail of its
// raw output.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "records/event_records.hpp"

namespace brindlemoor::runs {

// The transcript lines of a resumed run, newest first: one line "role: text"
// (role "agent" when none is stored) per message, tool result or failed turn
// that has text, within 12000 characters in all. Only the last line given can
// be cut short; once the budget is spent or the events run out, every call
// gives nothing. Reads the events; they must outlive the pass.
class ResumeTranscriptLines {
 public:
  static constexpr std::size_t budget_chars = 12000;

  explicit ResumeTranscriptLines(std::span<const events::CanonicalEvent> events)
      : events_(events), unread_(events.size()) {}

  std::optional<std::string> next();

 private:
  std::span<const events::CanonicalEvent> events_;
  std::size_t unread_;  // events_[0, unread_) are still to be visited, newest last
  std::size_t used_chars_ = 0;
};

// The original task (its first 4000 characters), the newest conversation of
// `events` (at most 12000 characters of it) and the new instruction, cut to
// 19500 characters in all. Cuts never split a character.
std::string build_resume_prompt(std::string_view original_prompt, std::span<const events::CanonicalEvent> events,
                                std::string_view new_instruction);

// The texts of the last `limit` chunks, oldest first, joined with nothing
// between them.
std::string recent_run_output_text(std::span<const events::RunOutputChunk> chunks, std::size_t limit);

}  // namespace brindlemoor::runs
