#pragma once
// The record of one language server serving one workspace and language: its
// process and queues, open documents, feature requests awaiting answers,
// diagnostics awaiting the editor, and its state; and the table of all
// sessions that lives as long as the application.

#include "jsonrpc/peer.hpp"
#include "lsp/common/lsp_records.hpp"
#include "lsp/servers/lsp_language.hpp"
#include "lsp/sessions/jsonrpc_framing.hpp"
#include "platform/process/job_object.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::lsp {

enum class LanguageServerState : std::uint8_t { starting, ready, stopped, crashed, unavailable };

std::string_view language_server_state_name(LanguageServerState state);

// Crashed and unavailable count alike wherever a state is tested.
constexpr bool has_failed(LanguageServerState state) { return state >= LanguageServerState::crashed; }

struct OpenLspDocument {
  std::string text;
  std::uint64_t version = 0;
};

// One feature request of the editor, keyed by the requestId it chose.
struct LspFeatureEntry {
  std::string feature;
  std::string status = "running";  // then "completed" or "error"
  std::optional<std::string> error;
  std::optional<nlohmann::json> result;
  std::uint64_t generation = 0;
  std::uint64_t request_id = 0;  // of the JSON-RPC request
  // Its request on the session's peer, until the answer is taken into the
  // row; shared with a poll that waits for it without the session's lock.
  std::shared_ptr<jsonrpc::PendingCall> call;
  std::uint64_t result_bytes = 0;
  bool truncated = false;
};

// One accepted publishDiagnostics, as it waits for the editor.
struct LspDiagnosticsEvent {
  std::vector<LspDiagnostic> diagnostics;
  // The session's own version of the document then; none when it was not open.
  std::optional<std::uint64_t> document_version;
  std::uint64_t generation = 0;
  LspLanguage language = LspLanguage::typescript;
  std::string relative_path;
  std::string session_id;
  std::string workspace_id;

  std::uint64_t diagnostic_bytes() const;
};

nlohmann::json lsp_diagnostics_event_to_json(const LspDiagnosticsEvent& event);

struct LanguageServerSession {
  // Absent after a stop.
  std::optional<platform::JobObject> process;
  std::shared_ptr<LspInboundChannel> inbound;
  // The only sending end; dropped (closed) at a stop.
  std::shared_ptr<LspWriterQueue> writer_queue;
  // Sends requests through the writer queue and reads what the server wrote;
  // closed at a stop, which fails the requests still waiting.
  std::shared_ptr<jsonrpc::Peer> peer;
  std::deque<LspDiagnosticsEvent> events;
  std::string workspace_id;
  std::filesystem::path root;  // canonical workspace folder
  std::optional<std::filesystem::path> executable;
  std::optional<std::string> last_error;
  std::optional<std::string> latest_standard_error;
  std::chrono::steady_clock::time_point last_activity;
  std::uint64_t generation = 1;
  std::string session_id;
  // By the relative path the editor gave.
  std::map<std::string, OpenLspDocument> open_documents;
  std::uint64_t queued_diagnostic_count = 0;
  std::uint64_t queued_diagnostic_bytes = 0;
  std::uint64_t stored_result_bytes = 0;
  std::map<std::string, LspFeatureEntry> features;
  bool initialized = false;
  LanguageServerState state = LanguageServerState::starting;
  LspLanguage language = LspLanguage::typescript;
};

// A fresh session: "starting", generation 1, new queues and a new random id.
// Its inbound channel raises `arrivals` (one of its own when none is given).
LanguageServerSession new_language_server_session(std::string workspace_id, LspLanguage language,
                                                  std::filesystem::path root,
                                                  std::optional<std::filesystem::path> executable,
                                                  std::shared_ptr<LspArrivalSignal> arrivals = nullptr);

// A session behind its own lock.
struct SharedLanguageServerSession {
  SharedLanguageServerSession() = default;
  SharedLanguageServerSession(const SharedLanguageServerSession&) = delete;
  SharedLanguageServerSession& operator=(const SharedLanguageServerSession&) = delete;
  // Nobody collects any more: a reader thread waiting for room in the
  // inbound channel is released, and its later messages are dropped.
  ~SharedLanguageServerSession() {
    if (session.inbound) session.inbound->close_receiving();
  }

  std::mutex lock;
  LanguageServerSession session;
};

struct LanguageServerSessionStatus {
  std::optional<std::string> executable;
  std::uint64_t generation = 0;
  LspLanguage language = LspLanguage::typescript;
  std::optional<std::string> last_error;
  std::uint32_t opened_documents = 0;
  std::string session_id;
  LanguageServerState state = LanguageServerState::starting;
  std::string workspace_id;
};

nlohmann::json language_server_session_status_to_json(const LanguageServerSessionStatus& status);

// Of a session whose lock the caller holds.
LanguageServerSessionStatus language_server_session_status(const LanguageServerSession& session);

// Takes the session's lock.
std::optional<LanguageServerSessionStatus> shared_session_status(SharedLanguageServerSession& shared);

// The bytes of the texts of its open documents.
std::uint64_t lsp_session_document_bytes(const LanguageServerSession& session);

LspFeatureEntry* find_lsp_feature_entry(LanguageServerSession& session, std::string_view request_id);

// Ordered by the workspaceId bytes, then by language order.
using LanguageServerKey = std::pair<std::string, LspLanguage>;
using LanguageServerSessionTable = std::map<LanguageServerKey, std::shared_ptr<SharedLanguageServerSession>>;

std::shared_ptr<SharedLanguageServerSession> find_language_server_session(const LanguageServerSessionTable& table,
                                                                          std::string_view workspace_id,
                                                                          LspLanguage language);

// The language servers of the application. Locks are taken outer to inner:
// the start or install lock, then the manager lock, then a session's lock;
// nothing waits for the manager lock while holding a session's.
struct LanguageServerManager {
  explicit LanguageServerManager(std::optional<std::filesystem::path> root) : install_root(std::move(root)) {}

  std::mutex manager_lock;
  LanguageServerSessionTable sessions;  // behind the manager lock; at most 16
  // Text bytes of the open documents of every session; at most 128 MiB.
  std::shared_ptr<std::atomic<std::uint64_t>> document_bytes = std::make_shared<std::atomic<std::uint64_t>>(0);
  // Held for a whole document open, so that one start runs at a time.
  std::mutex start_lock;
  std::mutex install_lock;
  // "language-servers" in the data folder; created by the first installation.
  const std::optional<std::filesystem::path> install_root;
  // Raised by every session's inbound channel: what a poll waits on.
  const std::shared_ptr<LspArrivalSignal> arrivals = std::make_shared<LspArrivalSignal>();
};

}  // namespace brindlemoor::lsp
