#include "personal_agents/commands.hpp"

#include "core/application_state.hpp"
#include "ipc/command_binder.hpp"
#include "personal_agents/agent_operations.hpp"
#include "personal_agents/turns/browser_preview.hpp"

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

  // Runs as a job of the blocking pool, so the picture never holds up the
  // dispatcher or the window thread; a job that ends without an answer was
  // interrupted.
  ipc::CommandBinder bind_preview(table, ipc::PlainFailure{"The browser preview was interrupted."});
  bind_preview("phase_agents_browser_preview",
               [](core::ApplicationState& state, PersonalAgentService& service, browser::BrowserManager& browsers,
                  const std::string& id) -> ipc::CommandOutcome {
                 auto preview = preview_agent_browser(service, state, browsers, id);
                 if (!preview) return refuse(std::move(preview.error()));
                 if (!*preview) return ipc::json_text(nlohmann::json());
                 return ipc::json_text(**preview);
               });
}

}  // namespace brindlemoor::personal_agents
