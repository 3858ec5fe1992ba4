#pragma once
// Texts built from what a run recorded: the prompt that lets an agent go on
// in a preserved worktree without its provider session, and the tail of its
// raw output.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "events/event_records.hpp"

namespace brindlemoor::runs {

// The original task (its first 4000 characters), the newest conversation of
// `events` (at most 12000 characters of it) and the new instruction, cut to
// 19500 characters in all. Cuts never split a character.
std::string build_resume_prompt(std::string_view original_prompt, std::span<const events::CanonicalEvent> events,
                                std::string_view new_instruction);

// The texts of the last `limit` chunks, oldest first, joined with nothing
// between them.
std::string recent_run_output_text(std::span<const events::RunOutputChunk> chunks, std::size_t limit);

}  // namespace brindlemoor::runs
