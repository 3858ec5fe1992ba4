#include "lsp/sessions/language_server_session.hpp"

#include "lsp/sessions/server_peer.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace brindlemoor::lsp {

std::string_view language_server_state_name(LanguageServerState state) {
  static constexpr std::array<std::string_view, 5> names{"starting", "ready", "stopped", "crashed", "unavailable"};
  return names[static_cast<std::size_t>(state)];
}

std::uint64_t LspDiagnosticsEvent::diagnostic_bytes() const {
  std::uint64_t bytes = 0;
  for (const auto& diagnostic : diagnostics) bytes += diagnostic.text_size();
  return bytes;
}

nlohmann::json lsp_diagnostics_event_to_json(const LspDiagnosticsEvent& event) {
  nlohmann::json diagnostics = nlohmann::json::array();
  for (const auto& diagnostic : event.diagnostics) diagnostics.push_back(lsp_diagnostic_to_json(diagnostic));
  return {{"diagnostics", std::move(diagnostics)},
          {"documentVersion", event.document_version ? nlohmann::json(*event.document_version) : nullptr},
          {"generation", event.generation},
          {"language", lsp_language_name(event.language)},
          {"relativePath", event.relative_path},
          {"sessionId", event.session_id},
          {"workspaceId", event.workspace_id}};
}

LanguageServerSession new_language_server_session(std::string workspace_id, LspLanguage language,
                                                  std::filesystem::path root,
                                                  std::optional<std::filesystem::path> executable,
                                                  std::shared_ptr<LspArrivalSignal> arrivals) {
  LanguageServerSession session;
  session.inbound = std::make_shared<LspInboundChannel>(lsp_inbound_capacity, std::move(arrivals));
  session.writer_queue = std::make_shared<LspWriterQueue>(lsp_writer_queue_capacity);
  session.peer = make_language_server_peer(session.writer_queue, session.inbound);
  session.workspace_id = std::move(workspace_id);
  session.root = std::move(root);
  session.executable = std::move(executable);
  session.last_activity = std::chrono::steady_clock::now();
  session.session_id = support::new_uuid_text();
  session.language = language;
  return session;
}

nlohmann::json language_server_session_status_to_json(const LanguageServerSessionStatus& status) {
  return {{"executable", status.executable ? nlohmann::json(*status.executable) : nullptr},
          {"generation", status.generation},
          {"language", lsp_language_name(status.language)},
          {"lastError", status.last_error ? nlohmann::json(*status.last_error) : nullptr},
          {"openedDocuments", status.opened_documents},
          {"sessionId", status.session_id},
          {"state", language_server_state_name(status.state)},
          {"workspaceId", status.workspace_id}};
}

LanguageServerSessionStatus language_server_session_status(const LanguageServerSession& session) {
  LanguageServerSessionStatus status;
  if (session.executable) status.executable = support::decode_lossy(session.executable->native());
  status.generation = session.generation;
  status.language = session.language;
  status.last_error = session.last_error;
  status.opened_documents = static_cast<std::uint32_t>(
      std::min<std::size_t>(session.open_documents.size(), std::numeric_limits<std::uint32_t>::max()));
  status.session_id = session.session_id;
  status.state = session.state;
  status.workspace_id = session.workspace_id;
  return status;
}

std::optional<LanguageServerSessionStatus> shared_session_status(SharedLanguageServerSession& shared) {
  std::lock_guard lock(shared.lock);
  return language_server_session_status(shared.session);
}

std::uint64_t lsp_session_document_bytes(const LanguageServerSession& session) {
  std::uint64_t bytes = 0;
  for (const auto& [path, document] : session.open_documents) bytes += document.text.size();
  return bytes;
}

LspFeatureEntry* find_lsp_feature_entry(LanguageServerSession& session, std::string_view request_id) {
  const auto it = session.features.find(std::string(request_id));
  return it == session.features.end() ? nullptr : &it->second;
}

std::shared_ptr<SharedLanguageServerSession> find_language_server_session(const LanguageServerSessionTable& table,
                                                                          std::string_view workspace_id,
                                                                          LspLanguage language) {
  const auto it = table.find(LanguageServerKey(std::string(workspace_id), language));
  return it == table.end() ? nullptr : it->second;
}

}  // namespace brindlemoor::lsp
