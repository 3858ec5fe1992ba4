#include "lsp/sessions/server_messages.hpp"

#include "lsp/common/lsp_paths.hpp"
#include "lsp/features/feature_results.hpp"
#include "support/numbers/saturating_add.hpp"

#include <limits>

namespace brindlemoor::lsp {
namespace {

using nlohmann::json;

constexpr std::size_t error_text_limit = 8192;
constexpr std::size_t diagnostics_per_notification = 500;
constexpr std::uint64_t diagnostic_bytes_limit = 2'097'152;
constexpr std::size_t queued_events_limit = 2048;
constexpr std::uint64_t queued_diagnostics_limit = 2000;
constexpr std::uint64_t stored_results_limit = 2'097'152;

// A running row takes its answer: the decoded result, or the failure's text.
void apply_feature_answer(LanguageServerSession& session, LspFeatureEntry& entry,
                          std::expected<json, std::string> answer) {
  entry.call.reset();
  if (!answer) {
    entry.status = "error";
    entry.error = std::move(answer.error());
    return;
  }
  auto decoded = decode_feature_result(entry.feature, *answer, session.root);
  if (!decoded) {
    entry.status = "error";
    entry.error = std::move(decoded.error());
    return;
  }
  const std::uint64_t size = decoded->encoded_bytes;
  const std::uint64_t total = session.stored_result_bytes < entry.result_bytes
                                  ? size
                                  : support::saturating_add(session.stored_result_bytes - entry.result_bytes, size);
  if (size > stored_results_limit || total > stored_results_limit) {
    entry.status = "error";
    entry.error = "language server feature result queue is full";
    entry.result.reset();
    entry.result_bytes = 0;
    return;
  }
  entry.status = "completed";
  entry.result = std::move(decoded->record);
  entry.result_bytes = size;
  entry.truncated = decoded->truncated;
  session.stored_result_bytes = total;
}

// Rows whose request the peer has an answer for take it.
void collect_feature_answers(LanguageServerSession& session) {
  for (auto& [request_id, entry] : session.features) {
    if (entry.status != "running" || !entry.call || !entry.call->answered()) continue;
    auto answer = entry.call->take();
    if (answer) {
      apply_feature_answer(session, entry, std::move(*answer));
    } else {
      apply_feature_answer(session, entry,
                           std::unexpected(lsp_call_error_text(answer.error(), "language server request failed")));
    }
  }
}

void queue_diagnostics(LanguageServerSession& session, const json& message) {
  const auto params = message.find("params");
  if (params == message.end() || !params->is_object() || !params->contains("uri") || !(*params)["uri"].is_string()) {
    return;
  }
  auto path = workspace_relative_path_from_uri(session.root, (*params)["uri"].get_ref<const std::string&>());
  if (!path) return;

  LspDiagnosticsEvent event;
  std::uint64_t bytes = 0;
  if (params->contains("diagnostics") && (*params)["diagnostics"].is_array()) {
    for (const auto& element : (*params)["diagnostics"]) {
      if (event.diagnostics.size() == diagnostics_per_notification) break;
      auto diagnostic = decode_lsp_diagnostic(element);
      if (!diagnostic) continue;
      if (bytes + diagnostic->text_size() > diagnostic_bytes_limit) break;
      bytes += diagnostic->text_size();
      event.diagnostics.push_back(std::move(*diagnostic));
    }
  }
  const auto document = session.open_documents.find(*path);
  if (document != session.open_documents.end()) event.document_version = document->second.version;
  event.generation = session.generation;
  event.language = session.language;
  event.relative_path = std::move(*path);
  event.session_id = session.session_id;
  event.workspace_id = session.workspace_id;

  const std::uint64_t count = event.diagnostics.size();
  while (session.events.size() >= queued_events_limit ||
         (!session.events.empty() && (session.queued_diagnostic_count + count > queued_diagnostics_limit ||
                                      session.queued_diagnostic_bytes + bytes > diagnostic_bytes_limit))) {
    const auto& oldest = session.events.front();
    session.queued_diagnostic_count -=
        std::min<std::uint64_t>(session.queued_diagnostic_count, oldest.diagnostics.size());
    session.queued_diagnostic_bytes -= std::min(session.queued_diagnostic_bytes, oldest.diagnostic_bytes());
    session.events.pop_front();
  }
  session.queued_diagnostic_count = support::saturating_add(session.queued_diagnostic_count, count);
  session.queued_diagnostic_bytes = support::saturating_add(session.queued_diagnostic_bytes, bytes);
  session.events.push_back(std::move(event));
}

}  // namespace

std::string lsp_call_error_text(const jsonrpc::RpcError& error, std::string_view fallback) {
  if (error.message.empty()) return std::string(fallback);
  return cut_text(error.message, error_text_limit).text;
}

void fail_running_feature_requests(LanguageServerSession& session, std::string_view text) {
  for (auto& [request_id, entry] : session.features) {
    if (entry.status != "running") continue;
    entry.status = "error";
    entry.error = std::string(text);
    entry.call.reset();
  }
}

void handle_language_server_message(LanguageServerSession& session, const json& message) {
  if (!message.is_object()) return;
  if (!message.contains("id") && message.value("method", json()) == "textDocument/publishDiagnostics") {
    queue_diagnostics(session, message);
  }
}

void handle_language_server_stream_event(LanguageServerSession& session, LspReaderMessage message) {
  switch (message.kind) {
    case LspReaderMessage::Kind::message:
      handle_language_server_message(session, message.message);
      return;
    case LspReaderMessage::Kind::standard_error:
      session.latest_standard_error = std::move(message.text);
      return;
    case LspReaderMessage::Kind::exited:
      if (session.state == LanguageServerState::stopped) return;
      session.state = LanguageServerState::crashed;
      session.last_error = session.latest_standard_error.value_or("language server exited unexpectedly");
      fail_running_feature_requests(session, "language server exited unexpectedly");
      return;
    case LspReaderMessage::Kind::failed:
      session.state = LanguageServerState::crashed;
      session.last_error = std::move(message.text);
      fail_running_feature_requests(session, "language server process failed");
      return;
  }
}

void pump_language_server_messages(LanguageServerSession& session) {
  if (session.inbound) {
    while (auto message = session.inbound->try_pop()) handle_language_server_stream_event(session, std::move(*message));
  }
  collect_feature_answers(session);
}

}  // namespace brindlemoor::lsp
