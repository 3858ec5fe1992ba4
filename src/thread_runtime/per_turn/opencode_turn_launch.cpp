// OpenCode turns: JSON output, the model under its provider, and the MCP
// servers and skill folder merged into the configuration OpenCode reads from
// OPENCODE_CONFIG_CONTENT (the inherited one kept).

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "agents/launch/run_command_line.hpp"
#include "agents/launch/user_text.hpp"
#include "agents/manifest/agent_manifest.hpp"
#include "agents/mcp/inline_configuration.hpp"
#include "agents/mcp/mcp_config_json.hpp"
#include "support/text/utf8.hpp"
#include "thread_runtime/per_turn/agent_program_resolution.hpp"
#include "thread_runtime/per_turn/turn_launch.hpp"

namespace brindlemoor::thread_runtime {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view config_variable = agents::opencode_configuration_variable;
constexpr std::size_t opencode_model_bytes = 400;
constexpr std::size_t opencode_effort_bytes = 64;
constexpr std::size_t config_bytes = agents::max_mcp_config_bytes;

std::unexpected<std::string> fail(std::string_view sentence) { return std::unexpected(std::string(sentence)); }

// The configuration the turn starts from: the launch's own value, else the
// inherited one, when it is a JSON object.
json base_configuration(const agents::EnvironmentMap& environment) {
  std::optional<std::string> text;
  if (auto own = environment.find(std::string(config_variable)); own != environment.end()) {
    text = own->second;
  } else if (const char* inherited = std::getenv(std::string(config_variable).c_str())) {
    text = inherited;
  }
  if (!text) return json::object();
  json value = json::parse(*text, nullptr, false);
  return value.is_object() ? value : json::object();
}

bool is_model_text(std::string_view model) {
  return !model.empty() && model.size() <= opencode_model_bytes && model.front() != '-' &&
         !support::contains_white_space(model) &&
         model.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

bool is_effort_text(std::string_view effort) {
  return !effort.empty() && effort.size() <= opencode_effort_bytes && effort.front() != '-' &&
         std::ranges::all_of(effort, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                  c == '_';
         });
}

bool is_opencode_message_text(std::string_view message) {
  return !message.empty() && message.size() <= opencode_message_bytes && message.find('\0') == std::string_view::npos;
}

}  // namespace

TurnLaunchResult build_opencode_turn_launch(TurnRequest request) {
  if (request.read_only_action) return fail("OpenCode does not support read-only editor turns.");
  agents::AgentRunCommandOptions qualifier;
  qualifier.provider_id = request.provider_id;
  const auto model = agents::qualify_model_with_provider(request.model, qualifier);
  if (const auto update_switch = agents::agent_adapter_manifest_entry(request.kind).launch.data.update_switch;
      !update_switch.empty()) {
    request.environment.insert_or_assign(std::string(update_switch), "1");
  }

  json configuration = base_configuration(request.environment);
  bool changed = false;
  if (request.bridge) {
    auto environment = agents::build_mcp_server_environment(*request.bridge);
    auto merged = environment ? agents::merge_mcp_servers_into_json_config(*request.bridge, std::move(configuration))
                              : std::nullopt;
    if (!merged) return fail("The browser bridge configuration is invalid.");
    for (auto& [name, value] : *environment) request.environment.insert_or_assign(name, std::move(value));
    configuration = std::move(*merged);
    changed = true;
  }
  if (request.skill_folder) {
    if (!agents::add_opencode_skills_path(configuration, request.skill_folder->string())) {
      return fail("The OpenCode skill configuration is invalid.");
    }
    changed = true;
  }
  if (changed) {
    std::string text;
    try {
      text = configuration.dump();
    } catch (const json::exception&) {
      return fail("The OpenCode configuration is invalid.");
    }
    if (text.size() > config_bytes) return fail("The OpenCode configuration is too large.");
    request.environment.insert_or_assign(std::string(config_variable), std::move(text));
  }

  std::error_code error;
  const bool usable = is_directly_launchable_program(request.program) && request.worktree.is_absolute() &&
                      fs::is_directory(request.worktree, error) && is_opencode_message_text(request.message) &&
                      (!model || is_model_text(*model)) && (!request.effort || is_effort_text(*request.effort)) &&
                      (!request.session_id || is_resumable_session_id(*request.session_id));
  if (!usable) return fail(turn_start_failure_text(TurnFamily::opencode));

  std::vector<std::string> arguments{"run", "--format", "json", "--thinking"};
  if (request.session_id) arguments.insert(arguments.end(), {"--session", *request.session_id});
  if (model) arguments.insert(arguments.end(), {"--model", *model});
  if (request.effort) arguments.insert(arguments.end(), {"--variant", *request.effort});
  if (request.yolo) arguments.emplace_back("--auto");
  auto message = agents::user_text_arguments(request.kind, std::move(request.message));
  arguments.insert(arguments.end(), std::make_move_iterator(message.begin()), std::make_move_iterator(message.end()));

  return TurnLaunch{TurnFamily::opencode,        std::move(request.program),     std::move(arguments),
                    std::move(request.worktree), std::move(request.environment), std::nullopt};
}

}  // namespace brindlemoor::thread_runtime
