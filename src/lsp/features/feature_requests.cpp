#include "lsp/features/feature_requests.hpp"

#include "lsp/common/lsp_error.hpp"
#include "lsp/common/lsp_paths.hpp"
#include "lsp/sessions/server_messages.hpp"
#include "lsp/sessions/server_peer.hpp"
#include "lsp/sessions/session_manager.hpp"
#include "support/random/uuid.hpp"

namespace brindlemoor::lsp {
namespace {

using nlohmann::json;

constexpr std::size_t feature_rows_limit = 128;
constexpr std::uint32_t page_limit = 100;
constexpr std::uint64_t polled_diagnostics_limit = 2000;
constexpr std::uint64_t polled_bytes_limit = 2'097'152;

bool is_uuid_text(std::string_view text) { return support::parse_uuid(text).has_value(); }

// A finished row is dropped once answered, so its result moves into the
// answer instead of being copied.
json feature_answer(LspFeatureEntry& entry, std::string_view request_id, std::string_view session_id) {
  const bool done = entry.status != "running";
  json result = nullptr;
  if (entry.result) result = done ? std::move(*entry.result) : *entry.result;
  return {{"done", done},
          {"error", entry.error ? json(*entry.error) : json(nullptr)},
          {"feature", entry.feature},
          {"generation", entry.generation},
          {"requestId", request_id},
          {"result", std::move(result)},
          {"sessionId", session_id},
          {"status", entry.status},
          {"truncated", entry.truncated}};
}

std::vector<std::shared_ptr<SharedLanguageServerSession>> sessions_of(LanguageServerManager& manager,
                                                                      std::string_view workspace_id) {
  std::vector<std::shared_ptr<SharedLanguageServerSession>> found;
  std::lock_guard table_lock(manager.manager_lock);
  for (const auto& [key, shared] : manager.sessions) {
    if (key.first == workspace_id) found.push_back(shared);
  }
  return found;
}

// Takes whole events from the front of the session's queue while they fit the poll's totals.
void take_events(LanguageServerSession& session, json& events, std::uint64_t& diagnostics, std::uint64_t& bytes) {
  while (!session.events.empty()) {
    const auto& event = session.events.front();
    const std::uint64_t count = event.diagnostics.size();
    const std::uint64_t size = event.diagnostic_bytes();
    if (diagnostics + count > polled_diagnostics_limit || bytes + size > polled_bytes_limit) return;
    diagnostics += count;
    bytes += size;
    session.queued_diagnostic_count -= std::min(session.queued_diagnostic_count, count);
    session.queued_diagnostic_bytes -= std::min(session.queued_diagnostic_bytes, size);
    events.push_back(lsp_diagnostics_event_to_json(event));
    session.events.pop_front();
  }
}

// The workspace's session whose id text is `session_id`, of any language.
std::shared_ptr<SharedLanguageServerSession> session_with_id(LanguageServerManager& manager,
                                                             std::string_view workspace_id,
                                                             std::string_view session_id) {
  std::lock_guard table_lock(manager.manager_lock);
  for (const auto& [key, candidate] : manager.sessions) {
    std::lock_guard lock(candidate->lock);
    if (candidate->session.workspace_id == workspace_id && candidate->session.session_id == session_id) {
      return candidate;
    }
  }
  return nullptr;
}

}  // namespace

std::expected<json, std::string> start_lsp_feature_request(LanguageServerManager& manager, LspFeatureStart start) {
  std::shared_ptr<SharedLanguageServerSession> shared;
  {
    std::lock_guard table_lock(manager.manager_lock);
    shared = find_language_server_session(manager.sessions, start.workspace_id, start.language);
  }
  if (!shared) return lsp_error("language server session is not open");
  std::lock_guard lock(shared->lock);
  auto& session = shared->session;
  if (session.session_id != start.session_id) return lsp_error("language server session does not match the request");
  pump_language_server_messages(session);
  session.last_activity = std::chrono::steady_clock::now();
  if (!is_uuid_text(start.request_id) || !is_uuid_text(start.session_id)) {
    return lsp_error("LSP feature request ID is invalid");
  }
  if (session.workspace_id != start.workspace_id || session.session_id != start.session_id) {
    return lsp_error("LSP feature session does not match the workspace");
  }
  if (auto path = validate_lsp_relative_path(start.relative_path); !path) return std::unexpected(path.error());
  const auto document = session.open_documents.find(start.relative_path);
  if (document == session.open_documents.end()) return lsp_error("LSP document is not open");
  if (start.generation != session.generation || start.document_version != document->second.version) {
    return lsp_error("LSP document context is stale");
  }
  if (session.state != LanguageServerState::ready || !session.initialized)
    return lsp_error("language server is not ready");
  if (session.features.size() >= feature_rows_limit)
    return lsp_error("language server feature request limit was reached");
  if (session.features.contains(start.request_id)) return lsp_error("feature request ID is already in use");
  if (!session.peer) return lsp_error("language server is unavailable");
  auto call = session.peer->request(start.method, std::move(start.params));
  if (!call) return std::unexpected(std::move(call.error().message));

  auto& entry = session.features[start.request_id];
  entry.feature = start.feature;
  entry.generation = start.generation;
  entry.request_id = call->id();
  entry.call = std::make_shared<jsonrpc::PendingCall>(std::move(*call));
  return json{{"error", nullptr},
              {"feature", start.feature},
              {"generation", start.generation},
              {"requestId", start.request_id},
              {"sessionId", session.session_id},
              {"status", "running"}};
}

std::expected<json, std::string> poll_lsp_feature(LanguageServerManager& manager, const LspFeaturePoll& poll) {
  auto shared = session_with_id(manager, poll.workspace_id, poll.session_id);
  if (!shared) return lsp_error("language server session was not found");
  const auto deadline = std::chrono::steady_clock::now() + poll.timeout;
  while (true) {
    std::shared_ptr<LspArrivalSignal> arrivals;
    std::uint64_t seen = 0;
    std::shared_ptr<jsonrpc::PendingCall> call;
    {
      std::lock_guard lock(shared->lock);
      auto& session = shared->session;
      if (poll.page && *poll.page > page_limit) return lsp_error("feature page is invalid");
      // Read before the pump, so that an arrival after it ends the wait below.
      if (session.inbound) {
        arrivals = session.inbound->arrivals();
        seen = arrivals->count();
      }
      pump_language_server_messages(session);
      auto* entry = find_lsp_feature_entry(session, poll.request_id);
      if (entry == nullptr) return lsp_error("feature request was not found");
      auto answer = feature_answer(*entry, poll.request_id, session.session_id);
      if (entry->status != "running") {
        session.stored_result_bytes -= std::min(session.stored_result_bytes, entry->result_bytes);
        session.features.erase(poll.request_id);
        return answer;
      }
      if (!arrivals || poll.timeout.count() == 0 || std::chrono::steady_clock::now() >= deadline) return answer;
      call = entry->call;
    }
    // No lock is held while waiting: for the answer on the peer, which its
    // close (the server's end, a stop) also ends, or for what the session's
    // channel brings.
    if (call) {
      call->wait_until(deadline, arrivals->raised_after(seen));
    } else {
      arrivals->wait_past(seen, deadline);
    }
  }
}

json poll_lsp_events(LanguageServerManager& manager, std::string_view workspace_id, std::chrono::milliseconds timeout) {
  sweep_language_server_sessions(manager);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  json events = json::array();
  std::uint64_t diagnostics = 0;
  std::uint64_t bytes = 0;
  while (true) {
    const auto seen = manager.arrivals->count();
    for (const auto& shared : sessions_of(manager, workspace_id)) {
      std::lock_guard lock(shared->lock);
      pump_language_server_messages(shared->session);
      take_events(shared->session, events, diagnostics, bytes);
    }
    if (!events.empty() || std::chrono::steady_clock::now() >= deadline) break;
    manager.arrivals->wait_past(seen, deadline);
  }
  auto sessions = lsp_session_statuses_json(manager, workspace_id);
  const bool timed_out = events.empty() && timeout.count() != 0;
  return {{"events", std::move(events)}, {"sessions", std::move(sessions)}, {"timedOut", timed_out}};
}

std::vector<LanguageServerSessionStatus> collect_lsp_sessions_for_key(LanguageServerManager& manager,
                                                                      std::string_view workspace_id) {
  sweep_language_server_sessions(manager);
  std::vector<LanguageServerSessionStatus> statuses;
  std::lock_guard table_lock(manager.manager_lock);
  for (const auto& [key, shared] : manager.sessions) {
    if (key.first != workspace_id) continue;
    if (auto status = shared_session_status(*shared)) statuses.push_back(std::move(*status));
  }
  return statuses;
}

json lsp_session_statuses_json(LanguageServerManager& manager, std::string_view workspace_id) {
  json sessions = json::array();
  for (const auto& status : collect_lsp_sessions_for_key(manager, workspace_id)) {
    sessions.push_back(language_server_session_status_to_json(status));
  }
  return sessions;
}

std::expected<bool, std::string> cancel_lsp_feature(LanguageServerManager& manager, const LspFeatureCancel& cancel) {
  auto shared = session_with_id(manager, cancel.workspace_id, cancel.session_id);
  if (!shared) return lsp_error("language server session was not found");
  std::lock_guard lock(shared->lock);
  auto& session = shared->session;
  pump_language_server_messages(session);
  auto* entry = find_lsp_feature_entry(session, cancel.request_id);
  if (entry == nullptr) return false;
  if (entry->status != "running") return true;
  const auto id = entry->request_id;
  if (auto sent = notify_language_server(session.peer.get(), "$/cancelRequest", {{"id", id}}); !sent) {
    return std::unexpected(std::move(sent.error()));
  }
  session.stored_result_bytes -= std::min(session.stored_result_bytes, entry->result_bytes);
  session.features.erase(cancel.request_id);
  return true;
}

std::expected<bool, std::string> cancel_lsp_server_request(LanguageServerManager& manager,
                                                           std::string_view workspace_id, std::string_view session_id,
                                                           std::uint64_t request_id) {
  std::lock_guard table_lock(manager.manager_lock);
  for (const auto& [key, shared] : manager.sessions) {
    if (key.first != workspace_id) continue;
    std::lock_guard lock(shared->lock);
    auto& session = shared->session;
    if (session.session_id != session_id) continue;
    pump_language_server_messages(session);
    if (auto sent = notify_language_server(session.peer.get(), "$/cancelRequest", {{"id", request_id}}); !sent) {
      return std::unexpected(std::move(sent.error()));
    }
    return true;
  }
  return false;
}

}  // namespace brindlemoor::lsp
