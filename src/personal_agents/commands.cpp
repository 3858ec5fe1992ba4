#include "personal_agents/commands.hpp"

#include "core/application_state.hpp"
#include "ipc/command_binder.hpp"
#include "personal_agents/agent_operations.hpp"

#include <cstddef>
#include <string>

namespace brindlemoor::personal_agents {
namespace {

constexpr std::size_t request_byte_limit = 64'000;

ipc::CommandOutcome refuse(std::string message) {
  return std::unexpected<ipc::Failure>(ipc::PlainFailure{std::move(message)});
}

// The request's size as compact JSON text; none when it has no such text.
std::optional<std::size_t> compact_size(const nlohmann::json& request) {
  try {
    return request.dump().size();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

void register_personal_agent_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, ipc::PlainFailure{"The agent operation was interrupted."});
  bind("phase_agents_request",
       [](core::ApplicationState& state, PersonalAgentService& service,
          const nlohmann::json& request) -> ipc::CommandOutcome {
         const auto size = compact_size(request);
         if (!size || *size > request_byte_limit) return refuse("The agent request is too large.");
         auto outcome = handle_personal_agent_operation(service, state, request);
         if (!outcome) return refuse(std::move(outcome.error()));
         return ipc::json_text(*outcome);
       });
}

}  // namespace brindlemoor::personal_agents
