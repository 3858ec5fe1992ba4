// The generic command-line agents (Cursor Agent, Droid, Grok, Antigravity,
// omp, Command Code, pi, Kilo): one shared path that differs by kind only in
// its flags, in how the agent learns of its MCP servers and in how it is
// handed its message.

#include <iterator>
#include <system_error>

#include "agents/launch/user_text.hpp"
#include "agents/manifest/agent_manifest.hpp"
#include "agents/mcp/mcp_config_arguments.hpp"
#include "agents/mcp/workspace_mcp_files.hpp"
#include "comments/editor_context_request.hpp"
#include "thread_runtime/per_turn/agent_program_resolution.hpp"
#include "thread_runtime/per_turn/turn_launch.hpp"

namespace brindlemoor::thread_runtime {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t model_bytes = 400;
constexpr std::size_t effort_bytes = 64;

enum class PermissionClass : std::uint8_t { standard, yolo, read_only_plan, read_only_ask, refused };

PermissionClass permission_class(const TurnRequest& request, agents::ReadOnlyTurn read_only) {
  if (!request.read_only_action) return request.yolo ? PermissionClass::yolo : PermissionClass::standard;
  switch (read_only) {
    case agents::ReadOnlyTurn::plan_or_ask:
      return *request.read_only_action == static_cast<std::uint8_t>(comments::EditorContextAction::plan)
                 ? PermissionClass::read_only_plan
                 : PermissionClass::read_only_ask;
    case agents::ReadOnlyTurn::ask_only:
      return PermissionClass::read_only_ask;
    case agents::ReadOnlyTurn::refused:
      break;
  }
  return PermissionClass::refused;
}

agents::LaunchWords permission_flags(const agents::AgentLaunchFacts& facts, PermissionClass permission) {
  switch (permission) {
    case PermissionClass::yolo:
      return facts.full_access_arguments;
    case PermissionClass::read_only_plan:
      return facts.turn.read_only_plan;
    case PermissionClass::read_only_ask:
      return facts.turn.read_only_ask;
    case PermissionClass::standard:
    case PermissionClass::refused:
      break;
  }
  return facts.turn.standard;
}

bool is_message_text(std::string_view message) {
  return !message.empty() && message.size() <= generic_message_bytes && message.find('\0') == std::string_view::npos;
}

bool is_value_text(const std::optional<std::string>& value, std::size_t max_bytes) {
  return check_single_line_launch_text(value, max_bytes) && (!value || value->front() != '-');
}

}  // namespace

TurnLaunchResult build_generic_turn_launch(TurnRequest request) {
  const auto fail = std::unexpected(std::string(turn_start_failure_text(TurnFamily::generic)));
  const auto& facts = agents::agent_adapter_manifest_entry(request.kind).launch;
  if (facts.thread_turn != agents::ThreadTurnForm::generic) return fail;
  const agents::GenericTurnFlags& flags = facts.turn;
  const PermissionClass permission = permission_class(request, flags.read_only);
  if (permission == PermissionClass::refused) {
    return std::unexpected(std::string("The selected agent does not support read-only editor turns."));
  }
  if (auto taken = agents::check_user_text(request.kind, request.message); !taken) {
    return std::unexpected(std::move(taken.error()));
  }
  std::error_code error;
  if (!request.worktree.is_absolute()) return fail;
  const fs::path folder = fs::canonical(request.worktree, error);
  if (error || !fs::is_directory(folder, error)) return fail;
  if (!is_message_text(request.message) || !is_value_text(request.model, model_bytes) ||
      !is_value_text(request.effort, effort_bytes) ||
      (request.session_id && !is_resumable_session_id(*request.session_id))) {
    return fail;
  }
  auto launch = resolve_thread_agent_launch(flags.program, request.program);
  if (!launch) return fail;

  const bool prompt_in_front = !facts.prompt_prefix.empty();
  std::vector<std::string> arguments;
  for (const auto& leading : launch->leading_arguments) arguments.push_back(leading.string());
  if (prompt_in_front) arguments.push_back(std::string(facts.prompt_prefix) + request.message);
  arguments.insert(arguments.end(), flags.base.begin(), flags.base.end());
  const auto permissions = permission_flags(facts, permission);
  if (flags.permission_in_base) arguments.insert(arguments.end(), permissions.begin(), permissions.end());
  if (request.model) arguments.insert(arguments.end(), {"--model", *request.model});
  if (request.effort && !flags.effort.empty()) {
    arguments.insert(arguments.end(), {std::string(flags.effort), *request.effort});
  }
  if (request.session_id) arguments.insert(arguments.end(), {std::string(flags.session), *request.session_id});
  if (!flags.permission_in_base) arguments.insert(arguments.end(), permissions.begin(), permissions.end());

  std::optional<agents::ConfigFileGuard> guard;
  const bool ordinary = permission == PermissionClass::standard || permission == PermissionClass::yolo;
  if (ordinary && request.bridge) {
    if (facts.mcp == agents::McpForm::kilo_config_variable) {
      if (!agents::add_kilo_mcp_config_env(*request.bridge, request.environment)) return fail;
    } else {
      auto files = agents::write_agent_mcp_config_files(request.kind, *request.bridge);
      auto environment = files ? agents::build_mcp_server_environment(*request.bridge) : std::nullopt;
      if (!environment) return fail;
      arguments.insert(arguments.end(), files->arguments.begin(), files->arguments.end());
      for (auto& [name, value] : *environment) request.environment.insert_or_assign(name, std::move(value));
      guard = std::move(files->guard);
    }
  }
  if (prompt_in_front) {
    if (!request.session_id && !flags.fresh_session.empty()) arguments.emplace_back(flags.fresh_session);
  } else {
    auto message = agents::user_text_arguments(request.kind, std::move(request.message));
    arguments.insert(arguments.end(), std::make_move_iterator(message.begin()), std::make_move_iterator(message.end()));
  }

  return TurnLaunch{
      TurnFamily::generic, std::move(launch->program), std::move(arguments), folder, std::move(request.environment),
      std::move(guard)};
}

}  // namespace brindlemoor::thread_runtime
