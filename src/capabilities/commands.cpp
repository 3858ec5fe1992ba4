#include "capabilities/commands.hpp"

#include "capabilities/capability_snapshot.hpp"
#include "capabilities/plugin_connection_checks.hpp"
#include "core/application_state.hpp"
#include "ipc/command_binder.hpp"

namespace brindlemoor::capabilities {
namespace {

constexpr std::string_view snapshot_lost = "Capabilities could not be loaded.";

ipc::CommandOutcome snapshot_answer(core::ApplicationState& state) {
  auto snapshot = load_capability_snapshot(*state.database, plugin_connection_checks(*state.data_dir));
  if (!snapshot) return std::unexpected<ipc::Failure>(ipc::PlainFailure{std::move(snapshot.error())});
  return ipc::JsonText{serialize_capability_snapshot(*snapshot)};
}

}  // namespace

void register_capabilities_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, ipc::PlainFailure{std::string(snapshot_lost)});
  bind("phase_twelve_snapshot", [](core::ApplicationState& state) { return snapshot_answer(state); });
}

}  // namespace brindlemoor::capabilities
