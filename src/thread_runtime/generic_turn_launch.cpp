// The generic command-line agents (Cursor Agent, Droid, Grok, Antigravity,
// omp, Command Code, pi, Kilo): one shared path that differs by kind only in
// its flags and in how the agent learns of its MCP servers.

#include <system_error>

#include "agents/mcp_config_arguments.hpp"
#include "agents/workspace_mcp_files.hpp"
#include "ipc/request_records.hpp"
#include "thread_runtime/agent_program_resolution.hpp"
#include "thread_runtime/turn_launch.hpp"

namespace brindlemoor::thread_runtime {

namespace fs = std::filesystem;
using agents::AgentKind;

namespace {

constexpr std::size_t model_bytes = 400;
constexpr std::size_t effort_bytes = 64;

enum class PermissionClass : std::uint8_t { standard, yolo, read_only_plan, read_only_ask, refused };

PermissionClass permission_class(const TurnRequest& request) {
  if (!request.read_only_action) return request.yolo ? PermissionClass::yolo : PermissionClass::standard;
  if (request.kind == AgentKind::Cursor) {
    return *request.read_only_action == static_cast<std::uint8_t>(ipc::EditorContextAction::plan)
               ? PermissionClass::read_only_plan
               : PermissionClass::read_only_ask;
  }
  return request.kind == AgentKind::Droid ? PermissionClass::read_only_ask : PermissionClass::refused;
}

std::optional<ThreadAgentKind> thread_agent_kind(AgentKind kind) {
  switch (kind) {
    case AgentKind::Cursor:
      return ThreadAgentKind::cursor;
    case AgentKind::Droid:
      return ThreadAgentKind::droid;
    case AgentKind::GrokBuild:
      return ThreadAgentKind::grok;
    case AgentKind::Antigravity:
      return ThreadAgentKind::antigravity;
    case AgentKind::Omp:
      return ThreadAgentKind::omp;
    case AgentKind::CommandCode:
      return ThreadAgentKind::command_code;
    case AgentKind::Pi:
      return ThreadAgentKind::pi;
    case AgentKind::Kilo:
      return ThreadAgentKind::kilo;
    default:
      return std::nullopt;
  }
}

// Each kind's flags: the output format first, then model, effort, session
// and permission.
struct KindFlags {
  std::vector<std::string_view> base;
  std::string_view model;
  std::string_view effort;  // empty: the kind takes none
  std::string_view session;
};

KindFlags kind_flags(AgentKind kind) {
  switch (kind) {
    case AgentKind::Cursor:
      return {{"-p", "--output-format", "stream-json", "--stream-partial-output"}, "--model", "", "--resume"};
    case AgentKind::Droid:
      return {{"exec", "--output-format", "stream-json"}, "--model", "--reasoning-effort", "--session-id"};
    case AgentKind::GrokBuild:
      return {{"--output-format", "streaming-json", "-p"}, "--model", "--reasoning-effort", "--resume"};
    case AgentKind::Antigravity:
      return {{"--output-format", "stream-json"}, "--model", "--effort", "--conversation"};
    case AgentKind::Omp:
      return {{"--print", "--mode", "json"}, "--model", "--thinking", "--resume"};
    case AgentKind::CommandCode:
      return {{"--print", "--output-format", "json", "--skip-onboarding"}, "--model", "--effort", "--session"};
    case AgentKind::Pi:
      return {{"--print", "--mode", "json"}, "--model", "--thinking", "--session"};
    default:  // kilo
      return {{"run", "--format", "json"}, "--model", "--variant", "--session"};
  }
}

std::vector<std::string_view> permission_flags(AgentKind kind, PermissionClass permission) {
  const bool yolo = permission == PermissionClass::yolo;
  switch (kind) {
    case AgentKind::Cursor:
      switch (permission) {
        case PermissionClass::yolo:
          return {"--force"};
        case PermissionClass::read_only_plan:
          return {"--mode", "plan"};
        case PermissionClass::read_only_ask:
          return {"--mode", "ask"};
        default:
          return {"--sandbox", "enabled", "--auto-review"};
      }
    case AgentKind::Droid:
      if (permission == PermissionClass::standard) return {"--auto", "low"};
      if (yolo) return {"--skip-permissions-unsafe"};
      return {};
    case AgentKind::GrokBuild:
      return yolo ? std::vector<std::string_view>{"--always-approve"} : std::vector<std::string_view>{};
    case AgentKind::Antigravity:
      return {yolo ? "--dangerously-skip-permissions" : "--sandbox"};
    case AgentKind::CommandCode:
    case AgentKind::Kilo:
      return yolo ? std::vector<std::string_view>{kind == AgentKind::Kilo ? "--auto" : "--yolo"}
                  : std::vector<std::string_view>{};
    default:
      return {};
  }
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
  const auto kind = thread_agent_kind(request.kind);
  if (!kind) return fail;
  const PermissionClass permission = permission_class(request);
  if (permission == PermissionClass::refused) {
    return std::unexpected(std::string("The selected agent does not support read-only editor turns."));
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
  auto launch = resolve_thread_agent_launch(*kind, request.program);
  if (!launch) return fail;

  const KindFlags flags = kind_flags(request.kind);
  const bool antigravity = request.kind == AgentKind::Antigravity;
  std::vector<std::string> arguments;
  for (const auto& leading : launch->leading_arguments) arguments.push_back(leading.string());
  if (antigravity) arguments.push_back("--print=" + request.message);
  arguments.insert(arguments.end(), flags.base.begin(), flags.base.end());
  const auto permissions = permission_flags(request.kind, permission);
  // Antigravity, Command Code and Kilo carry their permission among the base flags.
  const bool permission_in_base =
      antigravity || request.kind == AgentKind::CommandCode || request.kind == AgentKind::Kilo;
  if (permission_in_base) arguments.insert(arguments.end(), permissions.begin(), permissions.end());
  if (request.model) arguments.insert(arguments.end(), {std::string(flags.model), *request.model});
  if (request.effort && !flags.effort.empty()) {
    arguments.insert(arguments.end(), {std::string(flags.effort), *request.effort});
  }
  if (request.session_id) arguments.insert(arguments.end(), {std::string(flags.session), *request.session_id});
  if (!permission_in_base) arguments.insert(arguments.end(), permissions.begin(), permissions.end());

  std::optional<agents::ConfigFileGuard> guard;
  const bool ordinary = permission == PermissionClass::standard || permission == PermissionClass::yolo;
  if (ordinary && request.bridge) {
    if (request.kind == AgentKind::Kilo) {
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
  if (antigravity) {
    if (!request.session_id) arguments.emplace_back("--new-project");
  } else {
    arguments.insert(arguments.end(), {"--", std::move(request.message)});
  }

  return TurnLaunch{
      TurnFamily::generic, std::move(launch->program), std::move(arguments), folder, std::move(request.environment),
      std::move(guard)};
}

}  // namespace brindlemoor::thread_runtime
