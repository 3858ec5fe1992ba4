#include "thread_runtime/codex/codex_client.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "storage/tables/workspace_thread_store.hpp"
#include "thread_runtime/codex/codex_user_config.hpp"
#include "thread_runtime/per_turn/agent_program_resolution.hpp"

namespace brindlemoor::thread_runtime {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The variable as the child will see it: the environment given on top of
// this process's, else this process's own.
std::optional<std::string> child_variable(const std::vector<std::pair<std::string, std::string>>& given,
                                          std::string_view name) {
  for (auto entry = given.rbegin(); entry != given.rend(); ++entry) {
    if (entry->first == name) return entry->second;
  }
  if (const char* value = std::getenv(std::string(name).c_str())) return std::string(value);
  return std::nullopt;
}

// Codex refuses to start on an override of a server its configuration does
// not define, so a server is only disabled where the user defined it.
bool user_config_defines_mcp_server(const std::vector<std::pair<std::string, std::string>>& environment,
                                    std::string_view name) {
  const auto file = codex_user_config_file(child_variable(environment, "CODEX_HOME"), child_variable(environment, "HOME"));
  return file && codex_config_file_defines_mcp_server(*file, name);
}

}  // namespace

std::expected<std::unique_ptr<CodexChild>, CodexStartFailure> spawn_codex_app_server(
    const fs::path& program, const fs::path& worktree, const std::optional<IsolatedThreadRuntime>& isolated) {
  const auto fail = std::unexpected(CodexStartFailure{});
  if (!is_directly_launchable_program(program) || !worktree.is_absolute()) return fail;
  std::error_code error;
  const fs::path folder = fs::canonical(worktree, error);
  if (error || !fs::is_directory(folder, error)) return fail;

  agents::CodexServerLaunch launch;
  launch.program = program;
  if (isolated) launch.environment.assign(isolated->environment.begin(), isolated->environment.end());
  launch.arguments = {"-c", "features.plugins=false", "-c", "features.apps=false"};
  if (user_config_defines_mcp_server(launch.environment, "node_repl")) {
    launch.arguments.insert(launch.arguments.end(), {"-c", "mcp_servers.node_repl.enabled=false"});
  }
  launch.arguments.emplace_back("app-server");
  launch.folder = folder;
  auto child = CodexChild::start(launch, {.turn_events = true});
  if (!child) return fail;
  return std::move(*child);
}

std::expected<void, CodexWriteFailure> codex_write_message(CodexChild& child, const json& message) {
  return child.write(message);
}

std::optional<json> codex_wait_response(CodexChild& child, std::uint64_t id, std::chrono::milliseconds limit) {
  auto answer = child.wait_response(id, CodexChild::Clock::now() + limit);
  if (!answer) return std::nullopt;
  return std::move(*answer);
}

storage::StorageResult<bool> store_provider_session_id(storage::DatabaseHandle& database, std::string_view thread_id,
                                                       std::string_view session_id) {
  auto db = storage::lock_database(database);
  if (!db) return std::unexpected(db.error());
  auto changed =
      storage::workspace_thread_store::write_provider_session_id(db->connection(), thread_id, session_id);
  if (!changed) return std::unexpected(std::move(changed.error()));
  return *changed > 0;
}

}  // namespace brindlemoor::thread_runtime
