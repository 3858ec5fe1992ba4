#include "workspaces/snapshot_services.hpp"

namespace brindlemoor::workspaces {

std::expected<LiveTerminals, ipc::CommandError> read_live_terminals(const app::ApplicationState& state) {
  if (!state.live_terminals) return LiveTerminals{};
  return state.live_terminals->read_live_terminals();
}

std::vector<nlohmann::json> serialize_snapshot_agents() { return {}; }

std::vector<nlohmann::json> list_builtin_terminal_profiles() { return {}; }

}  // namespace brindlemoor::workspaces
