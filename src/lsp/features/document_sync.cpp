#include "lsp/features/document_sync.hpp"

#include "lsp/common/lsp_error.hpp"
#include "lsp/common/lsp_paths.hpp"
#include "lsp/features/document_bytes.hpp"
#include "lsp/sessions/server_messages.hpp"
#include "lsp/sessions/server_peer.hpp"
#include "support/numbers/saturating_add.hpp"

namespace brindlemoor::lsp {
namespace fs = std::filesystem;

namespace {

std::expected<std::shared_ptr<SharedLanguageServerSession>, std::string> open_session(LanguageServerManager& manager,
                                                                                      const std::string& workspace_id,
                                                                                      LspLanguage language) {
  std::lock_guard table_lock(manager.manager_lock);
  auto shared = find_language_server_session(manager.sessions, workspace_id, language);
  if (!shared) return lsp_error("language server session is not open");
  return shared;
}

// Steps of a change that run under the session's lock.
std::expected<LanguageServerSessionStatus, std::string> change_in_session(LanguageServerSession& session,
                                                                          const LspDocumentRequest& request,
                                                                          const fs::path& document_path,
                                                                          std::atomic<std::uint64_t>& shared_bytes) {
  pump_language_server_messages(session);
  auto document = session.open_documents.find(request.relative_path);
  if (document == session.open_documents.end()) return lsp_error("document is not open");
  if (request.version <= document->second.version) return lsp_error("document version must increase monotonically");

  const std::uint64_t old_size = document->second.text.size();
  const std::uint64_t new_size = request.text.size();
  const auto others = lsp_session_document_bytes(session) - std::min(lsp_session_document_bytes(session), old_size);
  if (support::saturating_add(others, new_size) > session_document_bytes_limit) {
    return lsp_error("language server document limits were reached");
  }
  const std::uint64_t growth = new_size > old_size ? new_size - old_size : 0;
  if (growth > 0 && !reserve_document_bytes(shared_bytes, growth)) {
    return lsp_error("global language server document limits were reached");
  }
  auto sent = [&]() -> std::expected<void, std::string> {
    auto uri = path_to_file_uri(document_path);
    if (!uri) return std::unexpected(std::move(uri.error()));
    return notify_language_server(session.peer.get(), "textDocument/didChange",
                                  {{"contentChanges", nlohmann::json::array({{{"text", request.text}}})},
                                   {"textDocument", {{"uri", *uri}, {"version", request.version}}}});
  }();
  if (!sent) {
    release_document_bytes(shared_bytes, growth);
    return std::unexpected(std::move(sent.error()));
  }
  // A shrinking text gives its bytes back only once the server has it.
  if (old_size > new_size) release_document_bytes(shared_bytes, old_size - new_size);
  document->second = {request.text, request.version};
  session.last_activity = std::chrono::steady_clock::now();
  return language_server_session_status(session);
}

}  // namespace

std::expected<LanguageServerSessionStatus, std::string> change_language_server_document(
    const LspDocumentRequest& request, const fs::path& workspace_folder, LanguageServerManager& manager) {
  if (auto checked = validate_document_request(request); !checked) return std::unexpected(checked.error());
  auto document = resolve_workspace_document_path(workspace_folder, request.relative_path);
  if (!document) return std::unexpected(std::move(document.error()));
  auto shared = open_session(manager, request.workspace_id, request.language);
  if (!shared) return std::unexpected(std::move(shared.error()));
  std::lock_guard lock((*shared)->lock);
  return change_in_session((*shared)->session, request, *document, *manager.document_bytes);
}

std::expected<LanguageServerSessionStatus, std::string> close_language_server_document(
    const LspCloseDocumentRequest& request, const fs::path& workspace_folder, LanguageServerManager& manager) {
  auto document = resolve_workspace_document_path(workspace_folder, request.relative_path);
  if (!document) return std::unexpected(std::move(document.error()));
  auto shared = open_session(manager, request.workspace_id, request.language);
  if (!shared) return std::unexpected(std::move(shared.error()));

  LanguageServerSessionStatus status;
  {
    std::lock_guard lock((*shared)->lock);
    auto& session = (*shared)->session;
    pump_language_server_messages(session);
    if (auto open = session.open_documents.find(request.relative_path); open != session.open_documents.end()) {
      auto uri = path_to_file_uri(*document);
      if (!uri) return std::unexpected(std::move(uri.error()));
      auto sent =
          notify_language_server(session.peer.get(), "textDocument/didClose", {{"textDocument", {{"uri", *uri}}}});
      if (!sent) return std::unexpected(std::move(sent.error()));
      const auto size = open->second.text.size();
      session.open_documents.erase(open);
      release_document_bytes(*manager.document_bytes, size);
    }
    session.last_activity = std::chrono::steady_clock::now();
    if (session.open_documents.empty()) stop_language_server_session(session);
    status = language_server_session_status(session);
  }
  if (status.state == LanguageServerState::stopped) {
    // The session lock is released first: the manager lock comes before it.
    std::lock_guard table_lock(manager.manager_lock);
    const LanguageServerKey key(request.workspace_id, request.language);
    if (auto found = manager.sessions.find(key); found != manager.sessions.end() && found->second == *shared) {
      manager.sessions.erase(found);
    }
  }
  return status;
}

}  // namespace brindlemoor::lsp
