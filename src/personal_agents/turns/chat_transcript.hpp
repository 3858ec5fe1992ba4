#pragma once
// Reading a conversation back: only the tail of `chat.jsonl`, with the
// repeated reports of one tool call folded into one row at the place of
// the first.

#include "personal_agents/records/agent_ids.hpp"

#include <cstddef>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

inline constexpr std::size_t transcript_tail_bytes = 2'097'152;
inline constexpr std::size_t transcript_row_limit = 400;

// The last 400 rows of the tail in file order; a missing file is an empty
// conversation, and lines that do not parse are skipped.
AgentResult<std::vector<nlohmann::json>> read_chat_transcript(const std::filesystem::path& transcript);

}  // namespace brindlemoor::personal_agents
