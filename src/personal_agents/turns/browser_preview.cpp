#include "personal_agents/turns/browser_preview.hpp"

#include "browser/views/views.hpp"
#include "personal_agents/records/settings_files.hpp"

namespace brindlemoor::personal_agents {

AgentResult<std::optional<nlohmann::ordered_json>> preview_agent_browser(PersonalAgentService& service,
                                                                         const core::ApplicationState& state,
                                                                         browser::BrowserManager& browsers,
                                                                         std::string_view agent_id) {
  const auto data_folder = state.data_dir ? *state.data_dir : std::filesystem::path();
  // Also refuses an archived agent whose last turn still runs.
  if (auto agent = read_agent_settings(data_folder, agent_id); !agent) {
    return std::unexpected(std::move(agent.error()));
  }
  std::optional<std::string> session;
  {
    auto workers = service.agent_workers->lock();
    if (const auto* record = workers.find(agent_id)) session = record->browser_session_id;
  }
  if (!session) return std::nullopt;
  // A turn that ended meanwhile has closed its view: no picture, or the
  // capture's own failure.
  auto preview = browser::capture_agent_browser_snapshot(browsers, *session);
  if (!preview) return std::unexpected(std::move(preview.error().message));
  return std::move(*preview);
}

}  // namespace brindlemoor::personal_agents
