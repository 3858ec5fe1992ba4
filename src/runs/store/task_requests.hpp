#pragma once
// The requests of the task commands: giving a task to agents, and naming a
// task to cancel. Unknown keys are ignored; a record may also come as an
// array of its values in field order.

#include <optional>
#include <string>
#include <vector>

#include "records/agent_kind.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/single_id_request.hpp"
#include "workspaces/records/terminal_profiles.hpp"

namespace brindlemoor::runs {

// A screenshot from the browser, as a JPEG data URL; no other key is allowed.
struct BrowserContextRequest {
  std::string screenshot_data_url;
};
const support::RecordReader<BrowserContextRequest>& record_reader(support::Tag<BrowserContextRequest>);

// The model, effort and provider one agent kind runs with.
struct AgentConfigurationRequest {
  agents::AgentKind agent = agents::AgentKind::Codex;
  std::optional<std::string> effort;
  std::optional<std::string> model;
  std::optional<std::string> provider_id;
};
const support::RecordReader<AgentConfigurationRequest>& record_reader(support::Tag<AgentConfigurationRequest>);

struct CreateTaskRequest {
  std::vector<agents::AgentKind> agents;  // one run per entry
  std::optional<BrowserContextRequest> browser_context;
  std::vector<AgentConfigurationRequest> configurations;
  std::vector<std::string> plugin_ids;
  std::optional<workspaces::AgentPermissionMode> permission_mode;  // none acts as "standard"
  std::string prompt;
  std::vector<std::string> skill_ids;
  std::string workspace_id;
};
const support::RecordReader<CreateTaskRequest>& record_reader(support::Tag<CreateTaskRequest>);

using TaskIdRequest = support::SingleIdRequest<"TaskIdRequest", "taskId", support::UnknownKeys::ignore>;

}  // namespace brindlemoor::runs
