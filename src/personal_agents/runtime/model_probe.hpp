#pragma once
// The operation "models": starts the runtime once in a throw-away folder,
// opens a session just far enough to hear which models it offers, and then
// ends the runtime and removes the folder, whatever the outcome.

#include "personal_agents/records/agent_ids.hpp"

#include <chrono>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

inline constexpr std::chrono::milliseconds model_probe_time_limit = std::chrono::seconds(60);

// The models of `runtime` ({models, currentModelId}). With an agent's `id`
// on the same runtime the probe uses that agent's provider settings (read,
// never written); otherwise those of the user's own installation. The
// exchange must end within `time_limit`.
AgentResult<nlohmann::json> probe_runtime_models(const std::filesystem::path& data_folder, std::string_view runtime,
                                                 std::string_view agent_id,
                                                 std::chrono::milliseconds time_limit = model_probe_time_limit);

// Removes the folder tree, trying again a few times while something still
// holds a file in it; a folder already gone ends the attempts. Reports nothing.
void remove_folder_with_retries(const std::filesystem::path& folder);

}  // namespace brindlemoor::personal_agents
