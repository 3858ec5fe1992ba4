#include "agents/mcp/mcp_config_arguments.hpp"

#include "agents/manifest/agent_manifest.hpp"
#include "agents/mcp/browser_tool_catalogue.hpp"
#include "agents/mcp/inline_configuration.hpp"
#include "agents/mcp/mcp_config_json.hpp"
#include "support/json/json_text.hpp"

#include <numeric>
#include <utility>

namespace brindlemoor::agents {
namespace {

using nlohmann::json;
using Failure = std::unexpected<McpConfigError>;

constexpr Failure invalid{McpConfigError::invalid};

bool has_nul_or_line_break(std::string_view text) {
  return text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

std::size_t total_bytes(const std::vector<std::string>& words) {
  return std::accumulate(words.begin(), words.end(), std::size_t{0},
                         [](std::size_t sum, const std::string& word) { return sum + word.size(); });
}

void set_all(EnvironmentMap& environment, const EnvironmentMap& values) {
  for (const auto& [name, value] : values) environment[name] = value;
}

std::optional<json> parse_json_text(std::string_view text) {
  auto document = support::parse_json_document(text, support::DuplicateKeys::keep_last);
  if (!document) return std::nullopt;
  return std::move(document->value);
}

// The quoted texts joined by "," inside "[" and "]", as codex reads a list.
std::optional<std::string> quoted_list(const std::vector<std::string>& words) {
  std::string text = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto quoted = quote_json_string(words[i]);
    if (!quoted) return std::nullopt;
    if (i > 0) text += ',';
    text += *quoted;
  }
  return text + "]";
}

std::expected<std::vector<std::string>, McpConfigError> codex_arguments(const McpServerEntry& entry,
                                                                        const std::string& program,
                                                                        const std::vector<std::string>& browser_args,
                                                                        const EnvironmentMap& browser_environment) {
  std::vector<std::string> values;
  const std::string browser = "mcp_servers." + std::string(browser_server_name) + ".";
  const auto quoted_program = quote_json_string(program);
  const auto args = quoted_list(browser_args);
  if (!quoted_program || !args) return invalid;
  std::string environment = "{";
  for (const auto& [name, value] : browser_environment) {
    const auto quoted = quote_json_string(value);
    if (!quoted) return invalid;
    if (environment.size() > 1) environment += ',';
    environment += name + "=" + *quoted;
  }
  environment += "}";
  values.push_back(browser + "command=" + *quoted_program);
  values.push_back(browser + "args=" + *args);
  values.push_back(browser + "env=" + environment);
  values.push_back(browser + "default_tools_approval_mode=\"approve\"");
  values.push_back(browser + "startup_timeout_sec=15");
  values.push_back(browser + "required=true");

  for (const auto& server : entry.plugin_servers) {
    const std::string key = "mcp_servers." + server.name + ".";
    if (server.is_remote()) {
      const auto url = quote_json_string(server.url.value_or(""));
      if (!url) return invalid;
      values.push_back(key + "url=" + *url);
      if (server.bearer_token_env_var) {
        const auto variable = quote_json_string(*server.bearer_token_env_var);
        if (!variable) return invalid;
        values.push_back(key + "bearer_token_env_var=" + *variable);
      }
    } else {
      const auto command = quote_json_string(server.command.value_or(""));
      const auto server_args = quoted_list(server.args);
      if (!command || !server_args) return invalid;
      values.push_back(key + "command=" + *command);
      values.push_back(key + "args=" + *server_args);
    }
    if (server.approve_tools) values.push_back(key + "default_tools_approval_mode=\"approve\"");
  }

  std::vector<std::string> arguments;
  for (auto& value : values) {
    arguments.emplace_back("-c");
    arguments.push_back(std::move(value));
  }
  if (total_bytes(arguments) > max_mcp_config_bytes) return invalid;
  return arguments;
}

std::string join(const std::vector<std::string>& words, char separator) {
  std::string text;
  for (const auto& word : words) {
    if (!text.empty()) text += separator;
    text += word;
  }
  return text;
}

// The browser server as copilot and amp describe it. Its "env" is the
// browser environment only: the plug-in servers' bearer tokens reach them
// through the agent's process environment, and a command line is readable
// by every local user, so no token is ever put on it.
json inline_browser_server(const std::string& program, const std::vector<std::string>& args,
                           const EnvironmentMap& browser_environment) {
  return json{{"args", args}, {"command", program}, {"env", browser_environment}};
}

std::expected<std::vector<std::string>, McpConfigError> goose_arguments(const McpServerEntry& entry,
                                                                        const std::string& program,
                                                                        const std::vector<std::string>& browser_args) {
  auto browser = build_goose_extension_command(program, browser_args);
  if (!browser) return invalid;
  std::vector<std::string> arguments{"--with-extension", std::move(*browser)};
  for (const auto& server : entry.plugin_servers) {
    if (server.is_remote()) {
      if (!server.url) return invalid;
      arguments.emplace_back("--with-streamable-http-extension");
      arguments.push_back(*server.url);
      continue;
    }
    auto command = server.command ? build_goose_extension_command(*server.command, server.args) : std::nullopt;
    if (!command) return invalid;
    arguments.emplace_back("--with-extension");
    arguments.push_back(std::move(*command));
  }
  if (total_bytes(arguments) > max_mcp_config_bytes) return invalid;
  return arguments;
}

std::string posix_single_quoted(std::string_view word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

McpDelivery mcp_delivery(AgentKind kind) {
  switch (agent_adapter_manifest_entry(kind).launch.mcp) {
    case McpForm::codex_overrides:
    case McpForm::claude_config_argument:
    case McpForm::opencode_config_variable:
    case McpForm::kilo_config_variable:
      return McpDelivery::arguments_and_environment;
    case McpForm::goose_extensions:
    case McpForm::copilot_config_argument:
    case McpForm::amp_config_argument:
      return McpDelivery::inline_arguments;
    case McpForm::json_file:
    case McpForm::allowed_names_json_file:
    case McpForm::approving_json_file:
    case McpForm::grok_config:
    case McpForm::pi_module:
      return McpDelivery::configuration_files;
    case McpForm::none:
      break;
  }
  return McpDelivery::unsupported;
}

std::expected<void, McpConfigError> add_mcp_config_arguments(AgentKind kind, std::vector<std::string>& arguments,
                                                             EnvironmentMap& environment, const McpServerEntry& entry,
                                                             const EnvironmentMap& base_environment,
                                                             std::optional<std::string> trailing_argument) {
  if (mcp_delivery(kind) != McpDelivery::arguments_and_environment || !validate_mcp_server_entry(entry)) {
    return invalid;
  }
  const auto program = path_text(entry.program_path);
  const auto browser_environment = build_browser_environment(entry);
  const auto browser_args = browser_mcp_server_args(entry.program_path);
  if (!program || !browser_environment || !browser_args) return invalid;
  set_all(environment, *browser_environment);
  const auto server_environment = build_mcp_server_environment(entry);
  if (!server_environment) return invalid;
  set_all(environment, *server_environment);

  switch (agent_adapter_manifest_entry(kind).launch.mcp) {
    case McpForm::codex_overrides: {
      auto added = codex_arguments(entry, *program, *browser_args, *browser_environment);
      if (!added) return invalid;
      arguments.insert(arguments.end(), std::make_move_iterator(added->begin()), std::make_move_iterator(added->end()));
      break;
    }
    case McpForm::claude_config_argument: {
      const auto document = build_mcp_servers_json(entry);
      if (!document) return invalid;
      auto text = serialize_mcp_config_json(*document);
      if (!text) return invalid;
      if (trailing_argument) arguments.push_back(std::move(*trailing_argument));
      arguments.emplace_back("--mcp-config");
      arguments.push_back(std::move(*text));
      arguments.emplace_back("--allowedTools");
      arguments.push_back(join(build_browser_tool_permissions(entry.plugin_servers), ','));
      return {};
    }
    case McpForm::opencode_config_variable: {
      json configuration = json::object();
      if (const auto found = base_environment.find(std::string(opencode_configuration_variable));
          found != base_environment.end()) {
        if (auto parsed = parse_json_text(found->second); parsed && parsed->is_object()) {
          configuration = std::move(*parsed);
        }
      }
      const auto merged = merge_mcp_servers_into_json_config(entry, std::move(configuration));
      if (!merged || !set_inline_configuration(environment, opencode_configuration_variable, *merged)) return invalid;
      break;
    }
    default:
      if (!add_kilo_mcp_config_env(entry, environment)) return invalid;
      break;
  }
  if (trailing_argument) arguments.push_back(std::move(*trailing_argument));
  return {};
}

std::expected<void, McpConfigError> add_kilo_mcp_config_env(const McpServerEntry& entry, EnvironmentMap& environment) {
  json configuration = json::object();
  if (const auto found = environment.find(std::string(kilo_configuration_variable)); found != environment.end()) {
    auto parsed = parse_json_text(found->second);
    if (!parsed || !(parsed->is_object() || parsed->is_null())) return invalid;
    if (parsed->is_object()) configuration = std::move(*parsed);
  }
  const auto merged = merge_mcp_servers_into_json_config(entry, std::move(configuration));
  if (!merged || !set_inline_configuration(environment, kilo_configuration_variable, *merged)) return invalid;
  const auto server_environment = build_mcp_server_environment(entry);
  if (!server_environment) return invalid;
  set_all(environment, *server_environment);
  return {};
}

std::expected<std::vector<std::string>, McpConfigError> build_inline_mcp_arguments(AgentKind kind,
                                                                                   const McpServerEntry& entry) {
  if (mcp_delivery(kind) != McpDelivery::inline_arguments || !validate_mcp_server_entry(entry)) return invalid;
  const auto program = path_text(entry.program_path);
  const auto browser_args = browser_mcp_server_args(entry.program_path);
  const auto browser_environment = build_browser_environment(entry);
  if (!program || !browser_args || !browser_environment || !build_mcp_server_environment(entry)) return invalid;

  const McpForm form = agent_adapter_manifest_entry(kind).launch.mcp;
  if (form == McpForm::goose_extensions) return goose_arguments(entry, *program, *browser_args);

  json servers = json::object();
  json browser = inline_browser_server(*program, *browser_args, *browser_environment);
  if (form == McpForm::copilot_config_argument) {
    browser["tools"] = json::array({"*"});
    browser["type"] = "local";
  } else {
    json tools = json::array();
    for (const auto tool : browser_tool_names) tools.push_back(tool);
    browser["includeTools"] = std::move(tools);
  }
  servers[browser_server_name] = std::move(browser);
  for (const auto& server : entry.plugin_servers) servers[server.name] = build_plugin_mcp_server_json(server);

  if (form == McpForm::copilot_config_argument) {
    auto text = serialize_mcp_config_json(json{{"mcpServers", std::move(servers)}});
    if (!text) return invalid;
    return std::vector<std::string>{"--additional-mcp-config=" + *text};
  }
  auto text = serialize_mcp_config_json(servers);
  if (!text) return invalid;
  return std::vector<std::string>{"--mcp-config", std::move(*text)};
}

std::optional<std::string> build_goose_extension_command(std::string_view command,
                                                         const std::vector<std::string>& arguments) {
  if (command.empty() || has_nul_or_line_break(command)) return std::nullopt;
  std::string text = posix_single_quoted(command);
  for (const auto& argument : arguments) {
    if (has_nul_or_line_break(argument)) return std::nullopt;
    text += ' ';
    text += posix_single_quoted(argument);
  }
  if (text.size() > max_mcp_config_bytes) return std::nullopt;
  return text;
}

}  // namespace brindlemoor::agents
