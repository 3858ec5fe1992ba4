#include "workspaces/snapshot/snapshot_services.hpp"

#include "agents/detection/agent_detection.hpp"
#include "agents/detection/search_path_stamp.hpp"
#include "agents/launch/launch_programs.hpp"

namespace brindlemoor::workspaces {

std::expected<LiveTerminals, ipc::CommandError> read_live_terminals(const core::ApplicationState& state) {
  if (!state.live_terminals) return LiveTerminals{};
  return state.live_terminals->read_live_terminals();
}

// Every snapshot shows both; looking each program up in each PATH folder
// cost more than the rest of a small snapshot.
SharedJsonList serialize_snapshot_agents(const agents::SearchPathStamp& search_path) {
  static agents::StampedOnSearchPath<SharedJsonList> catalogue([] {
    SharedJsonList::Values entries;
    for (const auto& agent : agents::detect_agent_clis()) entries.push_back(agents::write_catalogue_entry(agent));
    return SharedJsonList(std::move(entries));
  });
  return catalogue.get(search_path);
}

SharedJsonList list_builtin_terminal_profiles(const agents::SearchPathStamp& search_path) {
  static agents::StampedOnSearchPath<SharedJsonList> profiles([] {
    auto list = agents::list_builtin_terminal_profiles();
    return SharedJsonList(std::move(list.get_ref<nlohmann::ordered_json::array_t&>()));
  });
  return profiles.get(search_path);
}

void look_along_search_path_ahead() {
  const agents::SearchPathStamp search_path = agents::stamp_search_path();
  static_cast<void>(serialize_snapshot_agents(search_path));
  static_cast<void>(list_builtin_terminal_profiles(search_path));
}

}  // namespace brindlemoor::workspaces
