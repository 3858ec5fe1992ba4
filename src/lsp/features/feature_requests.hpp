#pragma once
// Feature requests that never wait for the server inside a command: a start
// sends the request and returns "running"; the answer lands in the session's
// feature table when its messages are pumped; polls collect it, and the
// diagnostics events of a workspace, waiting at most their time-out.

#include "lsp/sessions/language_server_session.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::lsp {

struct LspFeatureStart {
  std::string workspace_id;
  LspLanguage language = LspLanguage::typescript;
  std::string session_id;
  std::string request_id;
  std::string relative_path;
  std::uint64_t document_version = 0;
  std::uint64_t generation = 0;
  std::string feature;  // "hover", "completion", …
  std::string method;   // "textDocument/hover", …
  nlohmann::json params;
};

// {"error":null,"feature","generation","requestId","sessionId","status":"running"}
std::expected<nlohmann::json, std::string> start_lsp_feature_request(LanguageServerManager& manager,
                                                                     LspFeatureStart start);

struct LspFeaturePoll {
  std::string workspace_id;
  std::string session_id;
  std::string request_id;
  std::optional<std::uint32_t> page;
  std::chrono::milliseconds timeout{0};
};

// {"done","error","feature","generation","requestId","result","sessionId","status","truncated"};
// a finished row is removed as it is answered.
std::expected<nlohmann::json, std::string> poll_lsp_feature(LanguageServerManager& manager, const LspFeaturePoll& poll);

// {"events","sessions","timedOut"}: queued diagnostics of the workspace's sessions.
nlohmann::json poll_lsp_events(LanguageServerManager& manager, std::string_view workspace_id,
                               std::chrono::milliseconds timeout);

// Sweeps, then the statuses of the workspace's sessions in key order.
std::vector<LanguageServerSessionStatus> collect_lsp_sessions_for_key(LanguageServerManager& manager,
                                                                      std::string_view workspace_id);

// The same statuses as their JSON array.
nlohmann::json lsp_session_statuses_json(LanguageServerManager& manager, std::string_view workspace_id);

struct LspFeatureCancel {
  std::string workspace_id;
  std::string session_id;
  std::string request_id;
};

// Cancels a running row ("$/cancelRequest" to the server) and removes it; a
// finished row stays for its poll. Whether the session had the row; a
// cancellation that cannot be sent is a failure and leaves the row running.
std::expected<bool, std::string> cancel_lsp_feature(LanguageServerManager& manager, const LspFeatureCancel& cancel);

// Sends "$/cancelRequest" for a JSON-RPC id to the workspace's session whose
// id is exactly `session_id`; false when there is none.
std::expected<bool, std::string> cancel_lsp_server_request(LanguageServerManager& manager,
                                                           std::string_view workspace_id, std::string_view session_id,
                                                           std::uint64_t request_id);

}  // namespace brindlemoor::lsp
