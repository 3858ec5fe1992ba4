#pragma once
// `phase_seven_list_agent_models`: the models an agent program offers, asked
// afresh from the program in the folder of a project, a workspace or (for a
// global question) a private temporary folder.

#include <expected>
#include <optional>
#include <string>

#include "agents/models/model_catalog.hpp"
#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "records/agent_kind.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::runs {

// An object with only these members, or their values as an array in this
// order whose trailing values may be left out.
struct ListAgentModelsRequest {
  agents::AgentKind agent = agents::AgentKind::Codex;
  bool global = false;
  std::optional<std::string> project_id;
  bool refresh = false;
  std::optional<std::string> workspace_id;
  bool operator==(const ListAgentModelsRequest&) const = default;
};
const support::RecordReader<ListAgentModelsRequest>& record_reader(support::Tag<ListAgentModelsRequest>);

// The catalogue, or the request's error (INVALID_ARGUMENT, NOT_FOUND, the
// storage and workspace errors, AGENT_UNAVAILABLE for a kind that is not in
// the catalogue). Whatever goes wrong while asking the program gives one of
// the catalogues without models.
std::expected<agents::ModelCatalog, ipc::CommandError> discover_agent_models(const core::ApplicationState& state,
                                                                             const ListAgentModelsRequest& request);

}  // namespace brindlemoor::runs
