#include "projects/updates/tab_update_checks.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include "support/random/uuid.hpp"
#include "terminals/workspace/tab_layout_checks.hpp"
#include "workspaces/records/record_ids.hpp"
#include "workspaces/records/terminal_profiles.hpp"

namespace brindlemoor::projects {

namespace {

bool is_uuid(std::string_view text) { return support::parse_uuid(text).has_value(); }

bool is_valid_terminal_tab(const workspaces::TerminalTab& tab) {
  if (tab.terminals.size() > max_tab_terminals) return false;
  std::set<std::string> ids;
  for (const auto& terminal : tab.terminals) {
    if (!is_uuid(terminal.id) || !ids.insert(terminal.id).second || workspaces::is_retired_agent_kind(terminal.kind))
      return false;
  }
  // A tab without terminals may still name a terminal it had.
  if (!ids.empty() && !ids.contains(tab.active_terminal_id)) return false;
  return terminals::validate_terminal_grid(tab.sizes);
}

bool is_valid_browser_url(std::string_view url) {
  return url == "about:blank" || url.starts_with("http://") || url.starts_with("https://");
}

// Relative to the workspace folder and never above it; "\" counts as "/".
bool is_valid_relative_path(std::string path) {
  if (path.empty()) return false;
  std::ranges::replace(path, '\\', '/');
  if (path.starts_with('/')) return false;
  std::size_t start = 0;
  while (true) {
    const auto end = path.find('/', start);
    if (std::string_view(path).substr(start, end == std::string::npos ? std::string::npos : end - start) == "..") {
      return false;
    }
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

bool is_valid_editor_tab(const workspaces::EditorTab& tab) {
  return is_valid_relative_path(tab.relative_path) && (!tab.source_thread_id || is_uuid(*tab.source_thread_id));
}

bool is_valid_reference(const workspaces::WorkspaceResultReference& reference) {
  return std::visit(
      [](const auto& target) {
        using T = std::decay_t<decltype(target)>;
        if constexpr (std::is_same_v<T, workspaces::TaskResultReference>) {
          return is_uuid(target.task_id);
        } else if constexpr (std::is_same_v<T, workspaces::ThreadResultReference>) {
          return is_uuid(target.thread_id);
        } else if constexpr (std::is_same_v<T, workspaces::SwarmResultReference>) {
          return is_uuid(target.team_run_id);
        } else {
          return is_uuid(target.routine_id) && (!target.routine_run_id || is_uuid(*target.routine_run_id));
        }
      },
      reference.value);
}

}  // namespace

bool is_valid_workspace_tab(const workspaces::WorkspaceTab& tab) {
  if (const auto* terminal = std::get_if<workspaces::TerminalTab>(&tab.value)) return is_valid_terminal_tab(*terminal);
  if (const auto* browser = std::get_if<workspaces::BrowserTab>(&tab.value)) return is_valid_browser_url(browser->url);
  if (const auto* editor = std::get_if<workspaces::EditorTab>(&tab.value)) return is_valid_editor_tab(*editor);
  return is_valid_reference(std::get<workspaces::ResultTab>(tab.value).reference);
}

bool is_valid_tabs_update(const UpdateWorkspaceTabsRequest& request) {
  if (!workspaces::is_valid_record_id(request.workspace_id) || !is_uuid(request.active_tab_id)) return false;
  if (request.tabs.empty() || request.tabs.size() > max_workspace_tabs) return false;
  std::set<std::string> tab_ids;
  for (const auto& tab : request.tabs) {
    if (!is_valid_workspace_tab(tab) || !is_uuid(tab.id()) || !tab_ids.insert(tab.id()).second) return false;
  }
  if (!tab_ids.contains(request.active_tab_id)) return false;
  return terminals::validate_pane_layout(request.pane_layout, tab_ids);
}

}  // namespace brindlemoor::projects
