#include "terminals/workspace/workspace_terminal_state.hpp"

#include "terminals/launch/terminal_broker.hpp"
#include "terminals/sessions/terminal_errors.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "terminals/sessions/transcripts.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"

namespace brindlemoor::terminals {
namespace {

using TerminalUpdate = WorkspaceTerminalState;
namespace reading = support::detail;

// Each terminal as the terminal service wrote it.
support::Field<TerminalUpdate> written_terminals_field() {
  support::Field<TerminalUpdate> f = support::written_field("terminals", &TerminalUpdate::terminals);
  f.read = [](TerminalUpdate& r, const nlohmann::json& v) -> reading::Result {
    if (!v.is_array()) return std::unexpected(support::invalid_type(v, "a sequence"));
    r.terminals.assign(v.begin(), v.end());
    return {};
  };
  return f;
}

// The summaries stay shared with the snapshot they came from; each is
// written by the summary's own table.
support::Field<TerminalUpdate> shared_summaries_field() {
  using Summaries = std::vector<workspaces::WorkspaceSummary>;
  support::Field<TerminalUpdate> f;
  f.key = "workspaces";
  f.read = [](TerminalUpdate& r, const nlohmann::json& v) -> reading::Result {
    Summaries summaries;
    if (auto read = reading::read_value(v, summaries); !read) return read;
    r.workspaces = {};
    r.workspaces.reserve(summaries.size());
    for (auto& summary : summaries) {
      r.workspaces.push_back(std::make_shared<const workspaces::WorkspaceSummary>(std::move(summary)));
    }
    return {};
  };
  f.write = [](const TerminalUpdate& r) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& summary : r.workspaces) out.push_back(support::write_record<nlohmann::ordered_json>(summary));
    return out;
  };
  f.type_text = &reading::type_text<Summaries>;
  f.outline_nested = &reading::outline_nested<Summaries>;
  return f;
}

}  // namespace

const support::RecordReader<WorkspaceTerminalState>& record_reader(support::Tag<WorkspaceTerminalState>) {
  using R = WorkspaceTerminalState;
  using support::field;
  static const support::RecordReader<R> reader(
      "WorkspaceTerminalState", support::UnknownKeys::ignore,
      {field("event", &R::event), field("resources", &R::resources),
       field("runningWorkspaceIds", &R::running_workspace_ids), written_terminals_field(),
       field("workspace", &R::workspace), shared_summaries_field()});
  return reader;
}

std::expected<WorkspaceTerminalState, ipc::CommandError> load_workspace_terminal_state(
    const core::ApplicationState& state, std::string_view workspace_id) {
  auto snapshot = workspaces::load_desktop_snapshot(state, workspace_id);
  if (!snapshot) return std::unexpected(terminal_operation_failed());
  return WorkspaceTerminalState{.event = std::nullopt,
                                .resources = std::move(snapshot->resources),
                                .running_workspace_ids = std::move(snapshot->running_workspace_ids),
                                .terminals = std::move(snapshot->terminals),
                                .workspace = std::move(snapshot->workspace),
                                .workspaces = std::move(snapshot->workspaces)};
}

std::string serialize_terminal_update(const WorkspaceTerminalState& update) {
  using Json = nlohmann::ordered_json;
  return support::write_record<Json>(update).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void visit_workspace_terminal_sessions(const core::ApplicationState& state, std::string_view workspace_key) {
  if (!state.terminals) return;
  for (const auto& snapshot : list_terminal_snapshots(*state.terminals)) {
    if (snapshot.workspace_id == workspace_key) save_terminal_transcript(state, snapshot);
  }
}

void stop_workspace_sessions(const core::ApplicationState& state, std::string_view workspace_key) {
  if (!state.terminals) return;
  visit_workspace_terminal_sessions(state, workspace_key);
  // Their browsers close while the terminals still stand.
  for (const auto& snapshot : list_terminal_snapshots(*state.terminals)) {
    if (snapshot.workspace_id == workspace_key) revoke_broker_root(state, snapshot.id);
  }
  stop_workspace_terminals(*state.terminals, workspace_key);
}

}  // namespace brindlemoor::terminals
