#include "workspaces/snapshot_services.hpp"

namespace brindlemoor::workspaces {

std::expected<LiveTerminals, ipc::CommandError> read_live_terminals(const app::ApplicationState&) {
  return LiveTerminals{};
}

std::vector<nlohmann::json> serialize_snapshot_agents() { return {}; }

std::vector<nlohmann::json> list_builtin_terminal_profiles() { return {}; }

}  // namespace brindlemoor::workspaces
