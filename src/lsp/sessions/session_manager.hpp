#pragma once
// The lifecycle of language-server sessions: a document open starts the
// server of its language for the workspace, runs the initialize handshake
// and announces the document; sessions are stopped, and dead or idle ones
// retired, in one removal order that keeps the document byte count right.

#include "lsp/sessions/language_server_session.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace brindlemoor::lsp {

struct LspDocumentRequest {
  std::string workspace_id;
  std::string relative_path;
  LspLanguage language = LspLanguage::typescript;
  std::string text;
  std::uint64_t version = 0;
};

// The workspaceId, then the relative path, then the text and version.
std::expected<void, std::string> validate_document_request(const LspDocumentRequest& request);

// The canonical path of an existing regular file below the workspace folder.
std::expected<std::filesystem::path, std::string> resolve_workspace_document_path(
    const std::filesystem::path& workspace_folder, std::string_view relative_path);

// Opens the document in the session of its workspace and language, starting
// that session when there is none or it died; answers the session's status.
std::expected<LanguageServerSessionStatus, std::string> open_language_server_document(
    const LspDocumentRequest& request, const std::filesystem::path& workspace_folder, LanguageServerManager& manager);

// Queues "shutdown", closes the writer queue and ends the process at once,
// without waiting for a reply. The caller holds the session's lock.
void stop_language_server_session(LanguageServerSession& session);

// Stops a session that leaves the table and gives its documents' bytes back
// to the manager's count.
void retire_language_server_session(SharedLanguageServerSession& shared, std::atomic<std::uint64_t>& document_bytes);

// Retires stopped, crashed and unavailable sessions, and idle ones without
// open documents.
void sweep_language_server_sessions(LanguageServerManager& manager);

// Every session of one workspace (none: every session) is retired; how many were.
std::size_t stop_language_server_sessions(LanguageServerManager& manager, std::optional<std::string_view> workspace_id);

// Every session whose language is one of `languages`, in every workspace, is
// retired.
void stop_language_server_sessions_of(LanguageServerManager& manager, std::span<const LspLanguage> languages);

// At application exit: every session is retired and the byte count starts
// again from nothing.
void shut_down_language_servers(LanguageServerManager& manager);

inline constexpr std::chrono::seconds lsp_idle_session_limit{300};

}  // namespace brindlemoor::lsp
