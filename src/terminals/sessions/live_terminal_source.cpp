#include "terminals/sessions/live_terminal_source.hpp"

#include "terminals/sessions/terminal_snapshot_json.hpp"

namespace brindlemoor::terminals {
namespace {

workspaces::TerminalSessionStatus session_status(TerminalStatus status) {
  switch (status) {
    case TerminalStatus::starting:
      return workspaces::TerminalSessionStatus::starting;
    case TerminalStatus::waiting_input:
      return workspaces::TerminalSessionStatus::waiting_input;
    case TerminalStatus::running:
      return workspaces::TerminalSessionStatus::running;
    case TerminalStatus::exited:
      return workspaces::TerminalSessionStatus::exited;
    case TerminalStatus::unavailable:
      break;
  }
  return workspaces::TerminalSessionStatus::unavailable;
}

class RegistryLiveTerminals final : public workspaces::LiveTerminalSource {
 public:
  explicit RegistryLiveTerminals(std::shared_ptr<TerminalRegistry> registry) : registry_(std::move(registry)) {}

  std::expected<workspaces::LiveTerminals, ipc::CommandError> read_live_terminals() const override {
    // Two reads, each under the registry lock of its own, as every reader of
    // the registry takes it: a change between them may show in one only.
    const auto snapshots = list_desktop_terminal_snapshots(*registry_);
    workspaces::LiveTerminals live;
    for (const auto& snapshot : snapshots) {
      live.sessions.push_back({.id = snapshot.id,
                               .kind = snapshot.kind,
                               .name = snapshot.name,
                               .pid = snapshot.pid,
                               .status = session_status(snapshot.status),
                               .workspace_id = snapshot.workspace_id});
    }
    for (auto& written : serialize_terminal_snapshot(snapshots)) live.written.emplace_back(std::move(written));
    live.running_workspace_ids = list_running_workspace_ids(*registry_);
    return live;
  }

 private:
  std::shared_ptr<TerminalRegistry> registry_;
};

}  // namespace

std::shared_ptr<const workspaces::LiveTerminalSource> make_live_terminal_source(
    std::shared_ptr<TerminalRegistry> registry) {
  return std::make_shared<RegistryLiveTerminals>(std::move(registry));
}

}  // namespace brindlemoor::terminals
