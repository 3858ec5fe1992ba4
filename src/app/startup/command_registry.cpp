#include "app/startup/command_registry.hpp"

#include "account/commands.hpp"
#include "agent_commands/commands.hpp"
#include "app/desktop_shell/desktop_shell_commands.hpp"
#include "app/shell_commands.hpp"
#include "blackbox/commands.hpp"
#include "browser/previews/previews.hpp"
#include "browser/views/views.hpp"
#include "capabilities/commands.hpp"
#include "comments/commands.hpp"
#include "companion/commands.hpp"
#include "files/commands.hpp"
#include "git/commands.hpp"
#include "github/commands.hpp"
#include "kilnmark/commands.hpp"
#include "lsp/commands.hpp"
#include "personal_agents/commands.hpp"
#include "projects/commands.hpp"
#include "repo_index/commands.hpp"
#include "routines/commands.hpp"
#include "runs/commands.hpp"
#include "settings/commands.hpp"
#include "team_commands/commands.hpp"
#include "terminals/commands.hpp"
#include "thread_commands/capability_bindings.hpp"
#include "thread_commands/commands.hpp"
#include "thread_commands/conversation_commands.hpp"
#include "voice/commands.hpp"
#include "workspaces/commands.hpp"

namespace brindlemoor::app {

void register_all_commands(ipc::CommandTable& table) {
  register_shell_commands(table);
  register_desktop_shell_commands(table);
  workspaces::register_workspaces_commands(table);
  files::register_files_commands(table);
  repo_index::register_repository_index_commands(table);
  lsp::register_lsp_commands(table);
  blackbox::register_blackbox_commands(table);
  browser::register_browser_view_commands(table);
  browser::register_preview_commands(table);
  git::register_git_commands(table);
  terminals::register_terminals_commands(table);
  projects::register_projects_commands(table);
  github::register_github_commands(table);
  account::register_account_commands(table);
  companion::register_companion_commands(table);
  agent_commands::register_agent_commands(table);
  runs::register_runs_commands(table);
  kilnmark::register_kilnmark_commands(table);
  team_commands::register_team_commands(table);
  settings::register_settings_commands(table);
  capabilities::register_capabilities_commands(table);
  thread_commands::register_threads_commands(table);
  thread_commands::register_thread_conversation_commands(table);
  comments::register_comment_commands(table);
  thread_commands::register_capability_binding_commands(table);
  personal_agents::register_personal_agent_commands(table);
  routines::register_routine_commands(table);
  voice::register_voice_commands(table);
}

}  // namespace brindlemoor::app
