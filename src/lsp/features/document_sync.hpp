#pragma once
// Keeping an open document in step with its server: the whole new text under
// a higher version, and its close, which stops a session that is left
// without documents.

#include "lsp/sessions/language_server_session.hpp"
#include "lsp/sessions/session_manager.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace brindlemoor::lsp {

struct LspCloseDocumentRequest {
  std::string workspace_id;
  std::string relative_path;
  LspLanguage language = LspLanguage::typescript;
};

// Sends the whole text as "textDocument/didChange"; the version must grow and
// the text must fit the session's and the shared budgets.
std::expected<LanguageServerSessionStatus, std::string> change_language_server_document(
    const LspDocumentRequest& request, const std::filesystem::path& workspace_folder, LanguageServerManager& manager);

// Sends "textDocument/didClose" for an open document; the session's last
// document takes the session with it, out of the table.
std::expected<LanguageServerSessionStatus, std::string> close_language_server_document(
    const LspCloseDocumentRequest& request, const std::filesystem::path& workspace_folder,
    LanguageServerManager& manager);

}  // namespace brindlemoor::lsp
