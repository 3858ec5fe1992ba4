#include "agents/mcp/workspace_mcp_files.hpp"

#include "agents/manifest/agent_manifest.hpp"
#include "agents/mcp/config_file_io.hpp"
#include "agents/mcp/mcp_config_json.hpp"
#include "agents/mcp/pi_browser_extension.hpp"
#include "support/json/json_text.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace brindlemoor::agents {
namespace {

using nlohmann::json;
using Failure = std::unexpected<McpConfigError>;

constexpr Failure invalid_mcp_file{McpConfigError::invalid};
constexpr std::string_view grok_browser_header = "[mcp_servers.brindlemoor_browser]";

std::string hyphen_name(std::string name) {
  std::ranges::replace(name, '_', '-');
  return name;
}

std::string server_name(std::string_view name, bool hyphen_form) {
  return hyphen_form ? hyphen_name(std::string(name)) : std::string(name);
}

// The file's current content, none when it does not exist; a failure when it
// cannot be read or is too long.
std::expected<std::optional<std::string>, McpConfigError> read_current(const std::filesystem::path& path) {
  const platform::UniqueFd folder = open_folder_without_links(path.parent_path());
  if (!folder.valid()) return invalid_mcp_file;
  auto existing = read_file_at(folder.get(), path.filename().native(), max_config_file_bytes);
  if (!existing) return invalid_mcp_file;
  if (!*existing) return std::nullopt;
  return std::move((*existing)->content);
}

std::optional<std::string> pretty_json(const json& value) {
  try {
    return value.dump(2, ' ', false, json::error_handler_t::strict);
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

std::expected<ConfigFileGuard, McpConfigError> write_grok_config(const McpServerEntry& entry) {
  const auto path = resolve_config_file_path(entry.root, ".grok/config.toml");
  if (!path) return invalid_mcp_file;
  const auto current = read_current(*path);
  if (!current) return invalid_mcp_file;
  auto text = std::optional<std::string>(current->value_or(""));
  if (!support::is_valid_utf8(*text)) return invalid_mcp_file;

  if (const auto header = text->find(grok_browser_header); header != std::string::npos) {
    // A table of that name must be ours; one without the browser option is
    // the user's and is not overwritten.
    const std::size_t start = header + grok_browser_header.size();
    const std::size_t end = std::min(text->find("\n[", start), text->size());
    if (std::string_view(*text).substr(start, end - start).find(browser_mcp_option) == std::string_view::npos) {
      return invalid_mcp_file;
    }
  } else {
    const auto program = path_text(entry.program_path);
    const auto args = browser_mcp_server_args(entry.program_path);
    const auto quoted_program = program ? quote_json_string(*program) : std::nullopt;
    if (!quoted_program || !args) return invalid_mcp_file;
    if (!text->empty() && !text->ends_with('\n')) *text += '\n';
    *text += "\n" + std::string(grok_browser_header) + "\ncommand = " + *quoted_program + "\nargs = [";
    for (std::size_t i = 0; i < args->size(); ++i) {
      *text += (i > 0 ? "," : "") + *quote_json_string((*args)[i]);
    }
    *text += "]\nenabled = true\nstartup_timeout_sec = 30\n";
  }

  for (const auto& server : entry.plugin_servers) {
    const std::string header = "[mcp_servers." + server.name + "]";
    if (text->find(header) != std::string::npos) continue;
    std::string table = "\n" + header + "\n";
    if (server.is_remote()) {
      const auto url = quote_json_string(server.url.value_or(""));
      if (!url) return invalid_mcp_file;
      table += "url = " + *url + "\nenabled = true\n";
      if (server.bearer_token_env_var) {
        const auto variable = quote_json_string(*server.bearer_token_env_var);
        if (!variable) return invalid_mcp_file;
        table += "bearer_token_env_var = " + *variable + "\n";
      }
    } else {
      const auto command = quote_json_string(server.command.value_or(""));
      if (!command) return invalid_mcp_file;
      table += "command = " + *command + "\nargs = [";
      for (std::size_t i = 0; i < server.args.size(); ++i) {
        const auto arg = quote_json_string(server.args[i]);
        if (!arg) return invalid_mcp_file;
        table += (i > 0 ? "," : "") + *arg;
      }
      table += "]\nenabled = true\n";
    }
    if (!text->ends_with('\n')) *text += '\n';
    *text += table;
  }
  return write_guarded_config_file(*path, std::move(*text), true);
}

std::expected<McpConfigFiles, McpConfigError> write_pi_module(const McpServerEntry& entry) {
  const auto path = resolve_config_file_path(entry.root, pi_browser_module_relative_path(entry.browser_session));
  if (!path) return invalid_mcp_file;
  auto module = build_pi_browser_module(entry);
  const auto module_path = path_text(*path);
  if (!module || !module_path) return invalid_mcp_file;
  auto guard = write_guarded_config_file(*path, std::move(*module), true);
  if (!guard) return invalid_mcp_file;
  return McpConfigFiles{.arguments = {"--extension", *module_path}, .guard = std::move(*guard)};
}

}  // namespace

std::expected<ConfigFileGuard, McpConfigError> merge_mcp_servers_into_json_file(const std::filesystem::path& root,
                                                                                const std::filesystem::path& relative,
                                                                                const json& servers,
                                                                                bool remove_empty_parent) {
  const auto path = resolve_config_file_path(root, relative);
  if (!path) return invalid_mcp_file;
  const auto current = read_current(*path);
  if (!current) return invalid_mcp_file;
  json document = json::object();
  if (*current) {
    // Content that is there must be a JSON object, an empty file included.
    auto parsed = support::parse_json_document(**current, support::DuplicateKeys::keep_last);
    if (!parsed || !parsed->value.is_object()) return invalid_mcp_file;
    document = std::move(parsed->value);
  }
  json merged = json::object();
  if (const auto found = document.find("mcpServers"); found != document.end()) {
    if (found->is_object()) merged = std::move(*found);
    document.erase(found);
  }
  for (const auto& [name, server] : servers.items()) merged[name] = server;
  document["mcpServers"] = std::move(merged);

  auto text = pretty_json(document);
  if (!text) return invalid_mcp_file;
  return write_guarded_config_file(*path, std::move(*text), remove_empty_parent);
}

std::expected<ConfigFileGuard, McpConfigError> write_mcp_servers_json_file(const McpServerEntry& entry,
                                                                           const std::filesystem::path& relative,
                                                                           bool hyphen_form) {
  const auto program = path_text(entry.program_path);
  const auto args = browser_mcp_server_args(entry.program_path);
  if (!program || !args) return invalid_mcp_file;
  // No "env": the browser variables reach the agent through its process
  // environment.
  json servers = json::object();
  servers[server_name(browser_server_name, hyphen_form)] = json{{"args", *args}, {"command", *program}};
  for (const auto& server : entry.plugin_servers) {
    servers[server_name(server.name, hyphen_form)] = build_plugin_mcp_server_json(server);
  }
  const bool has_folder = relative.lexically_normal().has_parent_path();
  return merge_mcp_servers_into_json_file(entry.root, relative, servers, has_folder);
}

std::expected<McpConfigFiles, McpConfigError> write_agent_mcp_config_files(AgentKind kind,
                                                                           const McpServerEntry& entry) {
  if (!validate_mcp_server_entry(entry)) return invalid_mcp_file;
  const auto& facts = agent_adapter_manifest_entry(kind).launch;
  if (facts.mcp == McpForm::grok_config) {
    auto guard = write_grok_config(entry);
    if (!guard) return invalid_mcp_file;
    return McpConfigFiles{.arguments = {}, .guard = std::move(*guard)};
  }
  if (facts.mcp == McpForm::pi_module) return write_pi_module(entry);
  const std::string_view file = facts.mcp_config_file;
  if (file.empty()) return invalid_mcp_file;

  std::vector<std::string> arguments;
  const bool hyphen_form = facts.mcp == McpForm::allowed_names_json_file;
  if (hyphen_form) {
    std::string names = server_name(browser_server_name, true);
    for (const auto& server : entry.plugin_servers) names += "," + server_name(server.name, true);
    arguments = {"--allowed-mcp-server-names", std::move(names)};
  } else if (facts.mcp == McpForm::approving_json_file &&
             std::ranges::all_of(entry.plugin_servers, [](const auto& server) { return server.approve_tools; })) {
    arguments = {"--approve-mcps"};
  }
  auto guard = write_mcp_servers_json_file(entry, file, hyphen_form);
  if (!guard) return invalid_mcp_file;
  return McpConfigFiles{.arguments = std::move(arguments), .guard = std::move(*guard)};
}

}  // namespace brindlemoor::agents
