#include "companion/views/companion_projections.hpp"

#include "companion/views/companion_snapshot.hpp"
#include "support/json/enum_words.hpp"
#include "support/text/terminal_escapes.hpp"
#include "teams/team_member_roles.hpp"
#include "workspaces/snapshot/task_json.hpp"

#include <algorithm>

namespace brindlemoor::companion {
namespace {

using support::enum_word;

constexpr std::string_view agent_run_prefix = "agent-run:";

// The live terminals the snapshot answers with, each read by the table of
// what the snapshot knows of a session; one that does not read is passed over.
std::vector<workspaces::TerminalSessionFacts> live_terminals(const workspaces::DesktopSnapshot& desktop) {
  std::vector<workspaces::TerminalSessionFacts> sessions;
  const auto& reader = record_reader(support::Tag<workspaces::TerminalSessionFacts>{});
  for (const auto& written : desktop.terminals)
    if (auto session = reader.read(written)) sessions.push_back(std::move(*session));
  return sessions;
}

// The first live terminal with this id in this workspace.
const workspaces::TerminalSessionFacts* live_terminal(const std::vector<workspaces::TerminalSessionFacts>& sessions,
                                                      const std::string& id, const std::string& workspace_id) {
  for (const auto& live : sessions)
    if (live.id == id && live.workspace_id == workspace_id) return &live;
  return nullptr;
}

std::string status_or_unavailable(const workspaces::TerminalSessionFacts* live) {
  return std::string(live == nullptr ? "unavailable" : enum_word(live->status));
}

// The first task with a run of this id.
const runs::AgentTask* task_of_run(const workspaces::DesktopSnapshot& desktop, std::string_view run_id) {
  for (const auto& task : desktop.tasks)
    if (std::ranges::find(task.runs, run_id, &runs::AgentRun::id) != task.runs.end()) return &task;
  return nullptr;
}

}  // namespace

std::string clean_display_text(std::string_view text) {
  std::string cleaned = support::remove_escape_sequences(text, support::EscapeForms::through_first_letter);
  std::erase_if(cleaned, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F;
  });
  return cleaned;
}

const support::RecordReader<CompanionTerminal>& record_reader(support::Tag<CompanionTerminal>) {
  using R = CompanionTerminal;
  using support::field;
  static const support::RecordReader<R> reader(
      "CompanionTerminal", support::UnknownKeys::ignore,
      {field("id", &R::id), field("kind", &R::kind), field("name", &R::name), field("status", &R::status),
       field("tabId", &R::tab_id), field("tabName", &R::tab_name), field("workspaceId", &R::workspace_id)});
  return reader;
}

std::vector<CompanionTerminal> companion_terminal_entries(const workspaces::DesktopSnapshot& desktop) {
  const auto sessions = live_terminals(desktop);
  std::vector<CompanionTerminal> entries;
  for (const auto& workspace : desktop.workspaces) {
    for (const auto& tab : workspace.tabs) {
      const auto* terminals = std::get_if<workspaces::TerminalTab>(&tab.value);
      if (terminals == nullptr) continue;
      for (const auto& shown : terminals->terminals) {
        const auto* live = live_terminal(sessions, shown.id, workspace.id);
        entries.push_back({.id = shown.id,
                           .kind = std::string(enum_word(shown.kind)),
                           .name = shown.name,
                           .status = status_or_unavailable(live),
                           .tab_id = terminals->id,
                           .tab_name = terminals->name,
                           .workspace_id = workspace.id});
      }
    }
  }
  for (const auto& live : sessions) {
    const auto& key = live.workspace_id;
    if (!key.starts_with(agent_run_prefix)) continue;
    std::string_view run_id = key;
    while (run_id.starts_with(agent_run_prefix)) run_id.remove_prefix(agent_run_prefix.size());
    const auto* task = task_of_run(desktop, run_id);
    entries.push_back({.id = live.id,
                       .kind = live.kind,
                       .name = live.name,
                       .status = status_or_unavailable(&live),
                       .tab_id = std::string(run_id),
                       .tab_name = "Agent task",
                       .workspace_id = task == nullptr ? key : task->workspace_id});
  }
  return entries;
}

std::string companion_workspace_name(const workspaces::DesktopSnapshot& desktop, std::string_view workspace_id) {
  const auto workspace = std::ranges::find(desktop.workspaces, workspace_id, &workspaces::WorkspaceSummary::id);
  return workspace == desktop.workspaces.end() ? std::string(removed_workspace_text) : workspace->name;
}

nlohmann::json companion_team_member(const teams::TeamMember& member) {
  return {{"agent", enum_word(member.agent)},
          {"enabled", member.enabled},
          {"id", member.id},
          {"name", member.name},
          {"role", enum_word(member.role)},
          {"rolePreset", enum_word(member.role_preset)},
          {"sortOrder", member.sort_order}};
}

nlohmann::json companion_team_run_summary(const teams::TeamRunSummary& run) {
  std::int64_t completed = 0, failed = 0, running = 0;
  for (const auto& item : run.work_items) {
    using enum teams::TeamWorkItemStatus;
    if (item.status == Completed) ++completed;
    if (item.status == Failed || item.status == Blocked) ++failed;
    if (item.status == Running) ++running;
  }
  const auto total = static_cast<std::int64_t>(run.work_items.size());
  return {{"id", run.id},
          {"needsApproval", run.status == teams::TeamRunStatus::AwaitingApproval && run.plan.has_value()},
          {"planSummary", run.plan ? nlohmann::json(run.plan->summary) : nlohmann::json()},
          {"prompt", run.prompt},
          {"status", enum_word(run.status)},
          {"teamId", run.team_id},
          {"teamName", run.team.name},
          {"updatedAt", run.updated_at},
          {"workItems", {{"completed", completed}, {"failed", failed}, {"running", running}, {"total", total}}},
          {"workspaceId", run.workspace_id}};
}

}  // namespace brindlemoor::companion
