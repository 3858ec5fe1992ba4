#include "personal_agents/agent_operations.hpp"

#include "personal_agents/runtime_status.hpp"

#include <array>
#include <string>
#include <string_view>

namespace brindlemoor::personal_agents {
namespace {

struct OperationContext {
  PersonalAgentService& service;
  const core::ApplicationState& state;
  const nlohmann::json& request;
  // The request's `id` as text (missing or not a string: empty).
  std::string_view id;
};

using Operation = AgentResult<nlohmann::json> (*)(const OperationContext&);

// A member of the request as text; missing or not a string counts as empty.
std::string_view text_member(const nlohmann::json& request, std::string_view key) {
  if (!request.is_object()) return {};
  auto member = request.find(key);
  return member != request.end() && member->is_string() ? std::string_view(member->get_ref<const std::string&>())
                                                        : std::string_view();
}

// Asks the agent's running turn, if any, to end; no turn is no failure.
AgentResult<nlohmann::json> stop_agent_turn(const OperationContext& context) {
  auto workers = context.service.agent_workers->lock();
  if (auto* record = workers.find(context.id)) record->cancel->store(true);
  return nullptr;
}

// Hands the user's answer to the permission request the agent's turn waits on.
AgentResult<nlohmann::json> approve_agent_request(const OperationContext& context) {
  auto workers = context.service.agent_workers->lock();
  auto* record = workers.find(context.id);
  if (record == nullptr || !record->pending_approval) {
    return std::unexpected(std::string("This approval has expired."));
  }
  const auto& pending = *record->pending_approval;
  const std::string_view request_id = text_member(context.request, "requestId");
  const std::string_view option_id = text_member(context.request, "optionId");
  const auto pending_id = pending.is_object() && pending.contains("id") ? pending["id"] : nlohmann::json();
  const std::string pending_id_text = pending_id.is_string() ? pending_id.get<std::string>()
                                      : pending_id.is_null() ? std::string()
                                                             : pending_id.dump();
  bool offered = false;
  if (pending.is_object()) {
    if (auto options = pending.find("options"); options != pending.end() && options->is_array()) {
      for (const auto& option : *options) offered = offered || text_member(option, "optionId") == option_id;
    }
  }
  if (record->approval_answer || pending_id_text != request_id || !offered) {
    return std::unexpected(std::string("This approval is no longer available."));
  }
  record->approval_answer.emplace(std::string(request_id), std::string(option_id));
  return nullptr;
}

AgentResult<nlohmann::json> list_runtimes(const OperationContext&) { return list_runtime_statuses(); }

struct OperationEntry {
  std::string_view name;
  // None until the operation is built: it answers as an unknown one.
  Operation run;
};

constexpr std::array operations{
    OperationEntry{"list", nullptr},
    OperationEntry{"save", nullptr},
    OperationEntry{"send", nullptr},
    OperationEntry{"stop", stop_agent_turn},
    OperationEntry{"read", nullptr},
    OperationEntry{"files", nullptr},
    OperationEntry{"models", nullptr},
    OperationEntry{"delete", nullptr},
    OperationEntry{"detail", nullptr},
    OperationEntry{"groups", nullptr},
    OperationEntry{"approve", approve_agent_request},
    OperationEntry{"archive", nullptr},
    OperationEntry{"runtimes", list_runtimes},
    OperationEntry{"schedules", nullptr},
    OperationEntry{"save-group", nullptr},
    OperationEntry{"send-group", nullptr},
    OperationEntry{"stop-group", nullptr},
    OperationEntry{"capabilities", nullptr},
    OperationEntry{"run-schedule", nullptr},
    OperationEntry{"group-detail", nullptr},
    OperationEntry{"save-schedule", nullptr},
    OperationEntry{"toggle-schedule", nullptr},
    OperationEntry{"remove-schedule", nullptr},
};
static_assert(operations.size() == 23);

}  // namespace

AgentResult<nlohmann::json> handle_personal_agent_operation(PersonalAgentService& service,
                                                            const core::ApplicationState& state,
                                                            const nlohmann::json& request) {
  const std::string_view name = text_member(request, "operation");
  for (const auto& operation : operations) {
    if (operation.name != name) continue;
    if (operation.run == nullptr) break;
    return operation.run(OperationContext{service, state, request, text_member(request, "id")});
  }
  return std::unexpected(std::string(unsupported_operation_message));
}

}  // namespace brindlemoor::personal_agents
