#pragma once
// The Codex application server of one thread: the one Codex client, started
// in the thread's worktree with its turn events on.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agents/codex/codex_app_server.hpp"
#include "storage/engine/database.hpp"
#include "thread_runtime/services/isolated_runtime.hpp"

namespace brindlemoor::thread_runtime {

using agents::codex_message_byte_limit;
using agents::CodexLineFailure;
using agents::CodexMessage;
using agents::CodexMessageChannel;
using agents::CodexStartFailure;
using agents::CodexWriteFailure;
// A thread's Codex application server, with its turn events on.
using CodexChild = agents::CodexAppServer;

// Starts `program -c features.plugins=false -c features.apps=false
// [-c mcp_servers.node_repl.enabled=false] app-server` in the canonical
// worktree, with the isolated environment on top of this process's. The
// node_repl server is disabled only when the user's Codex configuration
// defines it: Codex refuses to start on an override of an undefined server.
std::expected<std::unique_ptr<CodexChild>, CodexStartFailure> spawn_codex_app_server(
    const std::filesystem::path& program, const std::filesystem::path& worktree,
    const std::optional<IsolatedThreadRuntime>& isolated);

// The compact message and a line feed; a message over 1,048,576 bytes is not
// written. The answer to a request is kept for codex_wait_response.
std::expected<void, CodexWriteFailure> codex_write_message(CodexChild& child, const nlohmann::json& message);

// The result of the answer to `id`, for up to `limit`. None for an error
// answer, the end of the output (the child ended) or the time limit.
std::optional<nlohmann::json> codex_wait_response(CodexChild& child, std::uint64_t id,
                                                  std::chrono::milliseconds limit = std::chrono::seconds(30));

// Writes the Codex thread id as the workspace thread's provider session.
storage::StorageResult<bool> store_provider_session_id(storage::DatabaseHandle& database, std::string_view thread_id,
                                                       std::string_view session_id);

}  // namespace brindlemoor::thread_runtime
