#include "companion_services/companion_terminal_detail.hpp"

#include "companion/views/companion_bodies.hpp"
#include "companion/views/companion_json.hpp"
#include "companion_services/companion_terminal_screen.hpp"
#include "support/text/time_text.hpp"
#include "terminals/sessions/output_answers.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "workspaces/records/workspace_lookups.hpp"

#include <algorithm>
#include <optional>

namespace brindlemoor::companion_services {
namespace {

std::unexpected<std::string> detail_failure(std::string_view text) { return std::unexpected(std::string(text)); }

std::string tab_name(const std::optional<workspaces::WorkspaceRecord>& workspace,
                     const terminals::TerminalSnapshot& terminal) {
  if (workspace && workspace->tabs.is_array()) {
    for (const auto& stored : workspace->tabs) {
      auto tab = support::read_stored<CompanionTabName>(stored);
      if (tab.id != terminal.tab_id) continue;
      if (tab.name) return std::move(*tab.name);
      break;
    }
  }
  if (terminal.workspace_id.starts_with(terminals::agent_run_key_prefix)) return "Agent task";
  return terminal.name;
}

}  // namespace

const support::RecordReader<CompanionTabName>& record_reader(support::Tag<CompanionTabName>) {
  using R = CompanionTabName;
  static const support::RecordReader<R> reader(
      "CompanionTabName", support::UnknownKeys::ignore,
      {support::stored_field("id", &R::id), support::stored_field("name", &R::name)});
  return reader;
}

TerminalScreenSize companion_terminal_size(std::optional<std::uint16_t> columns, std::optional<std::uint16_t> rows) {
  // The registry writes a size it was never given as 0.
  return terminals::phone_screen_size(columns.value_or(0), rows.value_or(0));
}

companion::CompanionServiceResult companion_terminal_detail_service(const core::ApplicationState& state,
                                                                    const std::string& terminal_id) {
  if (!state.terminals) return detail_failure("The companion terminal was not found.");
  const auto snapshots = terminals::list_terminal_snapshots(*state.terminals);
  const auto terminal = std::ranges::find(snapshots, terminal_id, &terminals::TerminalSnapshot::id);
  if (terminal == snapshots.end()) return detail_failure("The companion terminal was not found.");
  // Of the phone's size: a terminal gone meanwhile shows nothing at the size of one never known.
  const auto screen = terminals::terminal_phone_screen(*state.terminals, terminal_id);
  if (!state.database) return detail_failure("The companion workspace is unavailable.");
  auto workspace = workspaces::load_workspace_record(*state.database, terminal->workspace_id);
  if (!workspace) return detail_failure("The companion workspace is unavailable.");
  const auto size = screen ? TerminalScreenSize{screen->columns(), screen->rows()}
                           : companion_terminal_size(std::nullopt, std::nullopt);
  nlohmann::json detail{
      {"columns", size.columns},
      {"exitCode", terminal->exit_code ? nlohmann::json(*terminal->exit_code) : nlohmann::json()},
      {"generatedAt", support::now_rfc3339_offset()},
      {"id", terminal->id},
      {"kind", terminal->kind},
      {"name", terminal->name},
      {"output", screen ? render_terminal_screen(*screen) : std::string()},
      {"pid", terminal->pid ? nlohmann::json(*terminal->pid) : nlohmann::json()},
      {"rows", size.rows},
      {"status", std::string(terminals::terminal_status_text(terminal->status))},
      {"tabId", terminal->tab_id},
      {"tabName", tab_name(*workspace, *terminal)},
      {"workspaceId", terminal->workspace_id},
  };
  return companion::sanitize_companion_json(detail);
}

}  // namespace brindlemoor::companion_services
