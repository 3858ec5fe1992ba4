#include "lsp/sessions/session_manager.hpp"

#include "lsp/common/lsp_error.hpp"
#include "lsp/common/lsp_paths.hpp"
#include "lsp/common/path_checks.hpp"
#include "lsp/common/workspace_lookup.hpp"
#include "lsp/features/document_bytes.hpp"
#include "lsp/servers/server_discovery.hpp"
#include "lsp/sessions/server_messages.hpp"
#include "lsp/sessions/server_peer.hpp"
#include "lsp/sessions/stream_threads.hpp"
#include "platform/process/pipe.hpp"
#include "support/numbers/saturating_add.hpp"

#include <algorithm>
#include <limits>
#include <system_error>
#include <vector>

namespace brindlemoor::lsp {
namespace fs = std::filesystem;

namespace {

using nlohmann::json;

constexpr std::size_t document_text_limit = 8'388'608;
constexpr std::size_t session_limit = 16;
constexpr std::size_t documents_per_session = 100;
constexpr auto handshake_limit = std::chrono::seconds(10);

std::string_view language_id(LspLanguage language) {
  return language == LspLanguage::bash ? std::string_view("shellscript") : lsp_language_name(language);
}

std::expected<LanguageServerSession, std::string> start_language_server(const LspDocumentRequest& request,
                                                                       const fs::path& workspace_folder,
                                                                       const LanguageServerManager& manager) {
  const auto& install_root = manager.install_root;
  std::error_code error;
  const auto root = fs::canonical(workspace_folder, error);
  if (error) return lsp_error("workspace path could not be canonicalized");
  const auto& definition = language_server_definition(request.language);
  auto command = resolve_language_server_command(definition, install_root);
  if (!command) return std::unexpected(std::string(definition.command) + " was not found on PATH");

  auto input = platform::make_pipe();
  auto output = platform::make_pipe();
  auto errors = platform::make_pipe();
  if (!input || !output || !errors) {
    const auto code = !input ? input.error() : !output ? output.error() : errors.error();
    return std::unexpected("language server could not start: " + code.message());
  }
  platform::ChildProcessSpec spec;
  spec.program = command->program;
  spec.argv.push_back(command->program.string());
  spec.argv.insert(spec.argv.end(), command->arguments.begin(), command->arguments.end());
  spec.working_folder = root;
  spec.standard_input = input->read.get();
  spec.standard_output = output->write.get();
  spec.standard_error = errors->write.get();
  auto job = platform::start_process_in_job(spec);
  if (!job) return std::unexpected("language server could not start: " + job.error().message());
  input->read.reset();
  output->write.reset();
  errors->write.reset();

  auto session =
      new_language_server_session(request.workspace_id, request.language, root, command->executable, manager.arrivals);
  session.process.emplace(std::move(*job));
  auto threads = start_lsp_stream_threads({std::move(input->write), std::move(output->read), std::move(errors->read)},
                                          session.writer_queue, session.inbound, session.peer);
  if (!threads) return std::unexpected(std::move(threads.error()));
  return session;
}

// Sends initialize and waits for its answer; "initialized" follows it.
std::expected<void, std::string> run_initialize_handshake(LanguageServerSession& session,
                                                          const std::optional<fs::path>& install_root) {
  auto root_uri = path_to_file_uri(session.root);
  if (!root_uri) return std::unexpected(std::move(root_uri.error()));
  json params = {{"capabilities", json::object()},
                 {"initializationOptions", typescript_initialization_options(session.language, install_root)},
                 {"processId", nullptr},
                 {"rootUri", *root_uri},
                 {"workspaceFolders", json::array({{{"name", session.workspace_id}, {"uri", *root_uri}}})}};
  // The reader thread feeds the peer meanwhile; the server's own requests of
  // the handshake are answered there.
  auto answer = session.peer->call("initialize", std::move(params), std::chrono::steady_clock::now() + handshake_limit);
  // What the stream threads said of the server's end, and its last words.
  pump_language_server_messages(session);
  if (answer) {
    session.initialized = true;
    session.state = LanguageServerState::ready;
    return notify_language_server(session.peer.get(), "initialized", {{"capabilities", json::object()}});
  }
  switch (answer.error().code) {
    case jsonrpc::call_timed_out:
      // Still starting: the next open asks again.
      return std::unexpected(session.latest_standard_error.value_or("language server initialization timed out"));
    case jsonrpc::peer_closed:
      session.state = LanguageServerState::crashed;
      return std::unexpected(
          session.last_error.value_or(session.latest_standard_error.value_or(answer.error().message)));
    case jsonrpc::send_failed:
      return std::unexpected(answer.error().message);
    default:
      break;
  }
  session.initialized = false;
  session.state = LanguageServerState::crashed;
  session.last_error = lsp_call_error_text(answer.error(), "language server initialization failed");
  return std::unexpected(*session.last_error);
}

// Steps of an open that run under the session's lock.
std::expected<LanguageServerSessionStatus, std::string> open_in_session(LanguageServerSession& session,
                                                                        const LspDocumentRequest& request,
                                                                        const fs::path& document,
                                                                        LanguageServerManager& manager) {
  pump_language_server_messages(session);
  session.last_activity = std::chrono::steady_clock::now();
  if (session.open_documents.contains(request.relative_path)) return lsp_error("document is already open");
  if (session.open_documents.size() >= documents_per_session ||
      support::saturating_add(lsp_session_document_bytes(session), request.text.size()) >
          session_document_bytes_limit) {
    return lsp_error("language server document limits were reached");
  }
  if (has_failed(session.state)) return std::unexpected(session.last_error.value_or("language server is unavailable"));
  if (!session.initialized) {
    if (auto handshake = run_initialize_handshake(session, manager.install_root); !handshake) return std::unexpected(handshake.error());
  }
  if (!reserve_document_bytes(*manager.document_bytes, request.text.size())) {
    return lsp_error("global language server document limits were reached");
  }
  auto announced = [&]() -> std::expected<void, std::string> {
    auto uri = path_to_file_uri(document);
    if (!uri) return std::unexpected(std::move(uri.error()));
    return notify_language_server(session.peer.get(), "textDocument/didOpen",
                                  {{"textDocument",
                                    {{"languageId", language_id(request.language)},
                                     {"text", request.text},
                                     {"uri", *uri},
                                     {"version", request.version}}}});
  }();
  if (!announced) {
    release_document_bytes(*manager.document_bytes, request.text.size());
    return std::unexpected(std::move(announced.error()));
  }
  session.open_documents[request.relative_path] = {request.text, request.version};
  session.state = LanguageServerState::ready;
  return language_server_session_status(session);
}

}  // namespace

std::expected<void, std::string> validate_document_request(const LspDocumentRequest& request) {
  if (auto id = check_lsp_workspace_id(request.workspace_id); !id) return id;
  if (auto path = validate_lsp_relative_path(request.relative_path); !path) return path;
  if (request.text.size() > document_text_limit || request.text.find('\0') != std::string::npos ||
      request.version == 0) {
    return lsp_error("document content or version is invalid");
  }
  return {};
}

std::expected<fs::path, std::string> resolve_workspace_document_path(const fs::path& workspace_folder,
                                                                     std::string_view relative_path) {
  if (auto path = validate_lsp_relative_path(relative_path); !path) return std::unexpected(path.error());
  std::error_code error;
  const auto folder = fs::canonical(workspace_folder, error);
  if (error) return lsp_error("workspace path could not be canonicalized");
  // The path rule admits no backslash, so '/' is the only separator to split at.
  const auto document = fs::canonical(folder / fs::path(relative_path), error);
  if (error) return lsp_error("workspace document was not found");
  if (!lies_inside(folder, document) || !fs::is_regular_file(document, error)) {
    return lsp_error("workspace document is outside the selected workspace");
  }
  return document;
}

void stop_language_server_session(LanguageServerSession& session) {
  if (session.writer_queue) {
    // Straight into the queue, not through the peer: servers have always
    // been told with params null, which the peer leaves out.
    static_cast<void>(send_lsp_notification(session.writer_queue.get(), "shutdown", nullptr));
    // The writer writes what is queued, then closes the server's input.
    session.writer_queue->close_sending();
    session.writer_queue.reset();
  }
  if (session.process) {
    static_cast<void>(session.process->terminate());
    session.process->close();
    session.process.reset();
  }
  // Nothing the threads could still read matters once the server is gone.
  if (session.inbound) session.inbound->stop_stream_threads();
  if (session.peer) session.peer->close("language server was stopped");
  session.state = LanguageServerState::stopped;
  if (session.generation != std::numeric_limits<std::uint64_t>::max()) ++session.generation;
  session.open_documents.clear();
  session.events.clear();
  session.queued_diagnostic_count = 0;
  session.queued_diagnostic_bytes = 0;
  session.features.clear();
  session.stored_result_bytes = 0;
}

void retire_language_server_session(SharedLanguageServerSession& shared, std::atomic<std::uint64_t>& document_bytes) {
  std::lock_guard lock(shared.lock);
  const auto bytes = lsp_session_document_bytes(shared.session);
  stop_language_server_session(shared.session);
  release_document_bytes(document_bytes, bytes);
}

void sweep_language_server_sessions(LanguageServerManager& manager) {
  std::lock_guard table_lock(manager.manager_lock);
  const auto now = std::chrono::steady_clock::now();
  for (auto it = manager.sessions.begin(); it != manager.sessions.end();) {
    auto& shared = *it->second;
    bool retired = false;
    {
      std::lock_guard lock(shared.lock);
      auto& session = shared.session;
      pump_language_server_messages(session);
      retired = session.state == LanguageServerState::stopped || has_failed(session.state) ||
                (session.open_documents.empty() && now - session.last_activity >= lsp_idle_session_limit);
      if (retired) {
        const auto bytes = lsp_session_document_bytes(session);
        stop_language_server_session(session);
        release_document_bytes(*manager.document_bytes, bytes);
      }
    }
    it = retired ? manager.sessions.erase(it) : std::next(it);
  }
}

namespace {

template <class Matches>
std::size_t retire_sessions_where(LanguageServerManager& manager, const Matches& matches) {
  std::lock_guard table_lock(manager.manager_lock);
  std::size_t retired = 0;
  for (auto it = manager.sessions.begin(); it != manager.sessions.end();) {
    if (!matches(it->first)) {
      ++it;
      continue;
    }
    retire_language_server_session(*it->second, *manager.document_bytes);
    it = manager.sessions.erase(it);
    ++retired;
  }
  return retired;
}

}  // namespace

std::size_t stop_language_server_sessions(LanguageServerManager& manager,
                                          std::optional<std::string_view> workspace_id) {
  return retire_sessions_where(
      manager, [&](const LanguageServerKey& key) { return !workspace_id || key.first == *workspace_id; });
}

void stop_language_server_sessions_of(LanguageServerManager& manager, std::span<const LspLanguage> languages) {
  static_cast<void>(retire_sessions_where(manager, [&](const LanguageServerKey& key) {
    return std::ranges::find(languages, key.second) != languages.end();
  }));
}

void shut_down_language_servers(LanguageServerManager& manager) {
  stop_language_server_sessions(manager, std::nullopt);
  manager.document_bytes->store(0);
}

std::expected<LanguageServerSessionStatus, std::string> open_language_server_document(
    const LspDocumentRequest& request, const fs::path& workspace_folder, LanguageServerManager& manager) {
  if (auto checked = validate_document_request(request); !checked) return std::unexpected(checked.error());
  auto document = resolve_workspace_document_path(workspace_folder, request.relative_path);
  if (!document) return std::unexpected(std::move(document.error()));
  sweep_language_server_sessions(manager);

  std::lock_guard start_lock(manager.start_lock);
  const LanguageServerKey key(request.workspace_id, request.language);
  std::shared_ptr<SharedLanguageServerSession> shared;
  {
    std::lock_guard table_lock(manager.manager_lock);
    if (auto found = find_language_server_session(manager.sessions, request.workspace_id, request.language)) {
      bool alive = false;
      {
        std::lock_guard lock(found->lock);
        alive = found->session.state == LanguageServerState::starting ||
                found->session.state == LanguageServerState::ready;
      }
      if (alive) {
        shared = std::move(found);
      } else {
        retire_language_server_session(*found, *manager.document_bytes);
        manager.sessions.erase(key);
      }
    }
    if (!shared && manager.sessions.size() >= session_limit) return lsp_error("language server session limit was reached");
  }
  if (!shared) {
    auto started = start_language_server(request, workspace_folder, manager);
    if (!started) return std::unexpected(std::move(started.error()));
    shared = std::make_shared<SharedLanguageServerSession>();
    shared->session = std::move(*started);
    std::lock_guard table_lock(manager.manager_lock);
    manager.sessions[key] = shared;
  }
  std::lock_guard lock(shared->lock);
  return open_in_session(shared->session, request, *document, manager);
}

}  // namespace brindlemoor::lsp
