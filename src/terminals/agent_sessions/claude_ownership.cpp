#include "terminals/agent_sessions/claude_ownership.hpp"

#include "agents/manifest/agent_manifest.hpp"
#include "files/workspace/descriptor_reading.hpp"
#include "platform/process/unique_fd.hpp"
#include "support/text/ascii_text.hpp"
#include "support/text/utf8.hpp"
#include "terminals/agent_sessions/claude_sessions.hpp"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace brindlemoor::terminals {
namespace {

constexpr std::size_t max_state_file_bytes = 4'194'304;

std::optional<std::string> request_value(const TerminalLaunchRequest& request, const std::string& name) {
  const auto found = request.environment.find(name);
  if (found == request.environment.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> process_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> claude_config_directory(const TerminalLaunchRequest& request) {
  if (auto folder = request_value(request, "CLAUDE_CONFIG_DIR")) return std::filesystem::path(*folder);
  if (auto folder = process_value("CLAUDE_CONFIG_DIR")) return std::filesystem::path(*folder);
  for (auto home : {request_value(request, "USERPROFILE"), request_value(request, "HOME"), process_value("USERPROFILE"),
                    process_value("HOME")}) {
    if (home) return std::filesystem::path(*home) / ".claude";
  }
  return std::nullopt;
}

bool is_claude_program(const std::string& program) {
  const std::filesystem::path path(program);
  if (!path.is_absolute()) return false;
  const std::string name = support::ascii_lowercase(path.filename().string());
  const auto own_name = agents::agent_adapter_manifest_entry(agents::AgentKind::Claude).program_name;
  return name == own_name || name == std::string(own_name) + ".exe";
}

// The browser session recorded in the job state of an attached background session.
std::optional<OwnedBrowserSession> attached_job_browser(const TerminalLaunchRequest& request,
                                                        const std::filesystem::path& config_directory) {
  if (request.args.size() < 2 || request.args[0] != "attach" || !is_claude_worker_id(request.args[1])) {
    return std::nullopt;
  }
  const auto state = read_file_with_full_sharing(config_directory / "jobs" / request.args[1] / "state.json");
  if (!state || !state->is_object()) return std::nullopt;
  const auto flags = state->find("respawnFlags");
  if (flags == state->end() || !flags->is_array()) return std::nullopt;
  return find_browser_session_in_mcp_config(*flags);
}

const nlohmann::json* object_member(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_object() ? &*found : nullptr;
}

}  // namespace

std::optional<ClaudeShutdownOwnership> build_claude_shutdown_ownership(const TerminalLaunchRequest& request) {
  if (agents::find_agent_kind(request.kind) != agents::AgentKind::Claude || !is_claude_program(request.program)) {
    return std::nullopt;
  }
  const auto config_directory = claude_config_directory(request);
  if (!config_directory || !config_directory->is_absolute()) return std::nullopt;

  nlohmann::json args = nlohmann::json::array();
  for (const auto& argument : request.args) args.push_back(argument);
  auto browser = find_browser_session_in_mcp_config(args);
  if (!browser) browser = attached_job_browser(request, *config_directory);
  if (!request.agent_session_id && !browser) return std::nullopt;
  return ClaudeShutdownOwnership{request.program, *config_directory, request.agent_session_id, std::move(browser)};
}

std::expected<void, std::string> write_claude_shutdown_ownership_json(const ClaudeShutdownOwnership& ownership,
                                                                      std::string& out) {
  const std::string config_directory = ownership.config_directory.string();
  if (!support::is_valid_utf8(ownership.program) || !support::is_valid_utf8(config_directory)) {
    return std::unexpected("path contains invalid UTF-8 characters");
  }
  out += write_claude_session_record(ownership).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return {};
}

std::optional<OwnedBrowserSession> find_browser_session_in_mcp_config(const nlohmann::json& values) {
  if (!values.is_array()) return std::nullopt;
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    if (values[i] != "--mcp-config" || !values[i + 1].is_string()) continue;
    const auto config = nlohmann::json::parse(values[i + 1].get<std::string>(), nullptr, false);
    if (config.is_discarded() || !config.is_object()) continue;
    const auto* servers = object_member(config, "mcpServers");
    const auto* browser = servers ? object_member(*servers, "brindlemoor_browser") : nullptr;
    const auto* env = browser ? object_member(*browser, "env") : nullptr;
    if (env == nullptr) continue;
    const auto state_file = env->find("BRINDLEMOOR_BROWSER_STATE_FILE");
    const auto session = env->find("BRINDLEMOOR_BROWSER_SESSION");
    if (state_file == env->end() || !state_file->is_string() || session == env->end() || !session->is_string()) {
      continue;
    }
    return OwnedBrowserSession{state_file->get<std::string>(), session->get<std::string>()};
  }
  return std::nullopt;
}

std::optional<std::string> read_text_with_full_sharing(const std::filesystem::path& path) {
  // Linux never locks a file against readers; reading from one descriptor
  // keeps the check of the size and the read on the same file.
  const platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || info.st_size < 0 ||
      static_cast<std::uint64_t>(info.st_size) > max_state_file_bytes) {
    return std::nullopt;
  }
  // Room for what the file holds now, not for the largest file allowed: the
  // clean-up at start reads up to a thousand of these records.
  auto text = files::read_at_most(file.get(), max_state_file_bytes + 1, static_cast<std::size_t>(info.st_size) + 1);
  if (!text || text->size() > max_state_file_bytes) return std::nullopt;
  return std::move(*text);
}

std::optional<nlohmann::json> read_file_with_full_sharing(const std::filesystem::path& path) {
  const auto text = read_text_with_full_sharing(path);
  if (!text) return std::nullopt;
  auto value = nlohmann::json::parse(*text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace brindlemoor::terminals
