#pragma once
// The checks an agent's editable settings (the `draft` of a save) pass
// before anything is locked or written, in a fixed order: the first failure
// is the answer.

#include "personal_agents/agent_ids.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

inline constexpr std::size_t agent_name_byte_limit = 80;

// Name, title, description, model, face, reasoning effort (also against the
// runtime), time zone and runtime, in that order; a draft that is not an
// object reads as one without members. Whether the runtime is installed is
// the caller's to check.
AgentResult<void> check_agent_draft(const nlohmann::json& draft);

// The draft's `timezone` when it is text, else "UTC".
std::string draft_time_zone(const nlohmann::json& draft);

// The draft's `reasoningEffort` when it is text, else empty.
std::string draft_reasoning_effort(const nlohmann::json& draft);

}  // namespace brindlemoor::personal_agents
