#include "capabilities/store/snapshot_answer.hpp"

#include <utility>

#include "capabilities/plugins/plugin_connection_checks.hpp"
#include "capabilities/store/capability_snapshot.hpp"

namespace brindlemoor::capabilities {

ipc::CommandOutcome capability_snapshot_answer(core::ApplicationState& state) {
  auto snapshot = load_capability_snapshot(*state.database, plugin_connection_checks(*state.data_dir));
  if (!snapshot) return std::unexpected<ipc::Failure>(ipc::PlainFailure{std::move(snapshot.error())});
  return ipc::JsonText{serialize_capability_snapshot(*snapshot)};
}

ipc::CommandOutcome answer_after(core::ApplicationState& state, std::expected<void, std::string> done) {
  if (!done) return std::unexpected<ipc::Failure>(ipc::PlainFailure{std::move(done.error())});
  return capability_snapshot_answer(state);
}

}  // namespace brindlemoor::capabilities
