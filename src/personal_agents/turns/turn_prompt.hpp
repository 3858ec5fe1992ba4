#pragma once
// The one text prompt of a turn. The runtime starts every turn knowing
// nothing of the program's state, so the agent's persona, its memory, the
// recent conversation, the time and its skills all travel in it.

#include "personal_agents/records/agent_ids.hpp"
#include "storage/engine/database.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

inline constexpr std::size_t prompt_conversation_line_limit = 60;
inline constexpr std::size_t prompt_conversation_byte_limit = 80'000;
inline constexpr std::size_t prompt_memory_byte_limit = 32'000;
inline constexpr std::size_t prompt_skills_byte_limit = 120'000;
inline constexpr std::string_view skills_too_large =
    "The selected skills exceed the context limit. Select fewer skills.";

struct TurnPromptInputs {
  std::filesystem::path data_folder;
  storage::DatabaseHandle& database;
  const nlohmann::json& settings;
  std::string_view request;
  const std::optional<std::string>& group_id;
  std::chrono::system_clock::time_point now;
};

// The prompt text, or the first failure in the order it is put together.
AgentResult<std::string> build_turn_prompt(const TurnPromptInputs& inputs);

// The params of the session/prompt request: the prompt as one text block.
AgentResult<nlohmann::json> turn_prompt_params(std::string_view session_id, const TurnPromptInputs& inputs);

}  // namespace brindlemoor::personal_agents
