#include "lsp/commands.hpp"

#include "lsp/common/command_answers.hpp"
#include "lsp/common/request_records.hpp"
#include "lsp/common/workspace_lookup.hpp"
#include "lsp/features/document_sync.hpp"
#include "lsp/features/feature_commands.hpp"
#include "lsp/features/feature_requests.hpp"
#include "lsp/servers/server_commands.hpp"
#include "lsp/sessions/session_manager.hpp"
#include "support/random/uuid.hpp"

#include <chrono>

namespace brindlemoor::lsp {
namespace {

using nlohmann::json;

std::expected<json, std::string> status_json(std::expected<LanguageServerSessionStatus, std::string> status) {
  if (!status) return std::unexpected(std::move(status.error()));
  return language_server_session_status_to_json(*status);
}

// Resolves the workspace, then runs `operation` with its folder and the manager.
template <class Request, class Operation>
ipc::CommandOutcome on_document(core::ApplicationState& state, const Request& request, Operation operation) {
  return lsp_answer([&]() -> std::expected<json, std::string> {
    auto root = resolve_lsp_workspace_root(state, request.workspace_id);
    if (!root) return std::unexpected(std::move(root.error()));
    auto manager = language_servers(state);
    if (!manager) return std::unexpected(std::move(manager.error()));
    return status_json(operation(request, *root, **manager));
  }());
}

std::expected<json, std::string> poll_sessions(core::ApplicationState& state, const LspPollRequest& request) {
  if (auto checked = visible_lsp_workspace_check(state, request.workspace_id); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  const auto timeout = request.timeout_ms.value_or(0);
  if (auto checked = check_poll_timeout(timeout); !checked) return std::unexpected(std::move(checked.error()));
  auto manager = language_servers(state);
  if (!manager) return std::unexpected(std::move(manager.error()));
  return poll_lsp_events(**manager, request.workspace_id, std::chrono::milliseconds(timeout));
}

std::expected<json, std::string> stop_workspace(core::ApplicationState& state, const std::string& workspace_id) {
  if (auto checked = check_lsp_workspace_id(workspace_id); !checked) return std::unexpected(std::move(checked.error()));
  auto manager = language_servers(state);
  if (!manager) return json(false);
  return json(stop_language_server_sessions(**manager, workspace_id) > 0);
}

std::expected<json, std::string> cancel_request(core::ApplicationState& state, const LspCancelRequest& request) {
  if (request.request_id == 0 || !support::parse_uuid(request.session_id)) {
    return std::unexpected(std::string("LSP cancellation request is invalid"));
  }
  if (auto checked = check_lsp_workspace_id(request.workspace_id); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  auto manager = language_servers(state);
  if (!manager) return std::unexpected(std::move(manager.error()));
  auto sent = cancel_lsp_server_request(**manager, request.workspace_id, request.session_id, request.request_id);
  if (!sent) return std::unexpected(std::move(sent.error()));
  return json(*sent);
}

void register_document_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind_open(table, ipc::PlainFailure{"language server open failed"});
  bind_open("phase_four_lsp_open_document", [](core::ApplicationState& state, const LspDocumentRequest& request) {
    return on_document(state, request, [](const auto& r, const auto& root, auto& manager) {
      return open_language_server_document(r, root, manager);
    });
  });
  ipc::CommandBinder bind_change(table, ipc::PlainFailure{"language server change failed"});
  bind_change("phase_four_lsp_change_document", [](core::ApplicationState& state, const LspDocumentRequest& request) {
    return on_document(state, request, [](const auto& r, const auto& root, auto& manager) {
      return change_language_server_document(r, root, manager);
    });
  });
  ipc::CommandBinder bind_close(table, ipc::PlainFailure{"language server close failed"});
  bind_close("phase_four_lsp_close_document",
             [](core::ApplicationState& state, const LspCloseDocumentRequest& request) {
               return on_document(state, request, [](const auto& r, const auto& root, auto& manager) {
                 return close_language_server_document(r, root, manager);
               });
             });
}

void register_session_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind_poll(table, ipc::PlainFailure{"language server poll failed"});
  bind_poll("phase_four_lsp_poll", [](core::ApplicationState& state, const LspPollRequest& request) {
    return lsp_answer(poll_sessions(state, request));
  });
  ipc::CommandBinder bind_stop(table, ipc::PlainFailure{"language server stop failed"});
  bind_stop("phase_four_lsp_stop_workspace_server",
            [](core::ApplicationState& state, const LspWorkspaceRequest& request) {
              return lsp_answer(stop_workspace(state, request.id));
            });
  ipc::CommandBinder bind_cancel(table, ipc::PlainFailure{"language server cancellation failed"});
  bind_cancel("phase_four_lsp_cancel_request", [](core::ApplicationState& state, const LspCancelRequest& request) {
    return lsp_answer(cancel_request(state, request));
  });
}

}  // namespace

void register_lsp_commands(ipc::CommandTable& table) {
  register_document_commands(table);
  register_session_commands(table);
  register_feature_commands(table);
  register_server_commands(table);
}

}  // namespace brindlemoor::lsp
