#include "lsp/servers/server_commands.hpp"

#include "lsp/common/command_answers.hpp"
#include "lsp/common/request_records.hpp"
#include "lsp/common/workspace_lookup.hpp"
#include "lsp/features/feature_requests.hpp"
#include "lsp/servers/server_capabilities.hpp"
#include "lsp/servers/server_installation.hpp"

namespace brindlemoor::lsp {
namespace {

using nlohmann::json;

json machine_capabilities(core::ApplicationState& state) {
  // Without a manager nothing was installed by the application, but the
  // machine's own servers and tools still count.
  const auto install_root = state.language_servers ? state.language_servers->install_root : std::nullopt;
  return language_capabilities(install_root);
}

std::expected<json, std::string> workspace_status(core::ApplicationState& state, const std::string& workspace_id) {
  if (auto checked = visible_lsp_workspace_check(state, workspace_id); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  auto manager = language_servers(state);
  if (!manager) return std::unexpected(std::move(manager.error()));
  return json{{"sessions", lsp_session_statuses_json(**manager, workspace_id)}, {"workspaceId", workspace_id}};
}

std::expected<json, std::string> install_server(core::ApplicationState& state, LspLanguage language) {
  auto manager = language_servers(state);
  if (!manager) return std::unexpected(std::move(manager.error()));
  auto installed = install_language_server(**manager, language);
  if (!installed) return std::unexpected(std::move(installed.error()));
  return language_server_installation_to_json(*installed);
}

}  // namespace

void register_server_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind_capabilities(table, ipc::PlainFailure{"language server capabilities failed"});
  bind_capabilities("phase_four_lsp_capabilities", [](core::ApplicationState& state) -> ipc::CommandOutcome {
    return ipc::json_text(machine_capabilities(state));
  });
  ipc::CommandBinder bind_status(table, ipc::PlainFailure{"language server status failed"});
  bind_status("phase_four_lsp_status", [](core::ApplicationState& state, const LspWorkspaceRequest& request) {
    return lsp_answer(workspace_status(state, request.id));
  });
  ipc::CommandBinder bind_install(table, ipc::PlainFailure{"language-server installation failed"});
  bind_install("phase_four_install_lsp_server", [](core::ApplicationState& state, const LspInstallRequest& request) {
    return lsp_answer(install_server(state, request.language));
  });
}

}  // namespace brindlemoor::lsp
