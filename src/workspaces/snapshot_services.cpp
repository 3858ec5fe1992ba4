#include "workspaces/snapshot_services.hpp"

#include "agents/agent_detection.hpp"
#include "agents/launch_programs.hpp"

namespace brindlemoor::workspaces {

std::expected<LiveTerminals, ipc::CommandError> read_live_terminals(const core::ApplicationState& state) {
  if (!state.live_terminals) return LiveTerminals{};
  return state.live_terminals->read_live_terminals();
}

std::vector<nlohmann::ordered_json> serialize_snapshot_agents() {
  std::vector<nlohmann::ordered_json> entries;
  for (const auto& agent : agents::detect_agent_clis()) entries.push_back(agents::write_catalogue_entry(agent));
  return entries;
}

std::vector<nlohmann::ordered_json> list_builtin_terminal_profiles() {
  auto profiles = agents::list_builtin_terminal_profiles();
  return std::move(profiles.get_ref<nlohmann::ordered_json::array_t&>());
}

}  // namespace brindlemoor::workspaces
