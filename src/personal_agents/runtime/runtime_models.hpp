#pragma once
// The models a runtime announces when it opens a session, cleaned into the
// list the front end shows, and whether a session must be switched to the
// agent's chosen model.

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

// {models: [{id, name, description}], currentModelId} from a session/new
// `result` (any value). Never fails: what does not fit is left out.
nlohmann::json list_runtime_models(const nlohmann::json& session_result);

// Whether the agent's `model` (when it is a non-empty text) differs byte for
// byte from the session's current model (a missing one differs).
bool model_change_needed(const nlohmann::json& agent, const nlohmann::json& session_result);

}  // namespace brindlemoor::personal_agents
