#include "agents/mcp/mcp_server_entry.hpp"

#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"

#include <utility>

namespace brindlemoor::agents {
namespace {

constexpr std::size_t max_path_bytes = 4096;

bool has_parent_component(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find_first_of("/\\", start);
    const std::string_view component = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (component == "..") return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

bool is_browser_session(std::string_view text) {
  const auto id = support::parse_uuid(text);
  return id && id->version() == 4 && id->has_rfc4122_variant();
}

}  // namespace

std::optional<std::string> path_text(const std::filesystem::path& path) {
  if (!support::is_valid_utf8(path.native())) return std::nullopt;
  return path.native();
}

bool is_safe_absolute_path(const std::filesystem::path& path) {
  const std::string& text = path.native();
  return path.is_absolute() && support::is_valid_utf8(text) && !text.empty() && text.size() <= max_path_bytes &&
         text.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos && !has_parent_component(text);
}

bool validate_mcp_server_entry(const McpServerEntry& entry) {
  return is_safe_absolute_path(entry.program_path) && is_safe_absolute_path(entry.browser_state_file) &&
         is_safe_absolute_path(entry.root) && is_browser_session(entry.browser_session);
}

std::optional<McpServerEntry> make_mcp_server_entry(std::filesystem::path program_path,
                                                    std::filesystem::path browser_state_file,
                                                    std::string browser_session, std::filesystem::path root) {
  McpServerEntry entry{.program_path = std::move(program_path),
                       .browser_state_file = std::move(browser_state_file),
                       .browser_session = std::move(browser_session),
                       .root = std::move(root),
                       .plugin_servers = {}};
  if (!validate_mcp_server_entry(entry)) return std::nullopt;
  return entry;
}

std::optional<std::vector<std::string>> browser_mcp_server_args(const std::filesystem::path& program_path) {
  if (!path_text(program_path)) return std::nullopt;
  return std::vector<std::string>{std::string(browser_mcp_option)};
}

std::optional<EnvironmentMap> build_browser_environment(const McpServerEntry& entry) {
  auto root = path_text(entry.root);
  auto state_file = path_text(entry.browser_state_file);
  if (!root || !state_file) return std::nullopt;
  return EnvironmentMap{{std::string(browser_root_variable), std::move(*root)},
                        {std::string(browser_session_variable), entry.browser_session},
                        {std::string(browser_state_file_variable), std::move(*state_file)}};
}

std::optional<EnvironmentMap> build_mcp_server_environment(const McpServerEntry& entry) {
  auto environment = build_browser_environment(entry);
  if (!environment) return std::nullopt;
  for (const auto& server : entry.plugin_servers) {
    if (server.bearer_token_env_var && server.bearer_token) {
      (*environment)[*server.bearer_token_env_var] = *server.bearer_token;
    }
  }
  return environment;
}

}  // namespace brindlemoor::agents
