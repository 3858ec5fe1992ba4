#pragma once
// Small helpers of the language-server tests.

#include "lsp/sessions/language_server_session.hpp"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::testing {

// One Content-Length frame around `body`.
inline std::string frame(std::string_view body) {
  return fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body);
}

// A ready session without a process in the manager's table: what it sends
// stays in its writer queue, and what the test pushes on its inbound channel
// is what its server said.
inline std::shared_ptr<lsp::SharedLanguageServerSession> add_ready_session(lsp::LanguageServerManager& manager,
                                                                           const std::string& workspace_id,
                                                                           lsp::LspLanguage language,
                                                                           const std::filesystem::path& root) {
  auto shared = std::make_shared<lsp::SharedLanguageServerSession>();
  shared->session = lsp::new_language_server_session(workspace_id, language, root, std::nullopt);
  shared->session.state = lsp::LanguageServerState::ready;
  shared->session.initialized = true;
  manager.sessions[{workspace_id, language}] = shared;
  return shared;
}

// The body of the next frame a session queued for its server.
inline std::optional<nlohmann::json> next_sent_message(lsp::LspWriterQueue& queue) {
  auto frame = queue.try_pop();
  if (!frame) return std::nullopt;
  return nlohmann::json::parse(frame->substr(frame->find("\r\n\r\n") + 4));
}

// A message of the server, fed to the session's peer as its reader thread would.
inline void server_says(lsp::LanguageServerSession& session, const nlohmann::json& message) {
  static_cast<void>(session.peer->feed(frame(message.dump())));
}

}  // namespace brindlemoor::testing
