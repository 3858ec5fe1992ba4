#include "terminals/session_resume.hpp"

#include "support/uuid.hpp"
#include "terminals/launch_request.hpp"
#include "terminals/profile_launch.hpp"
#include "terminals/transcripts.hpp"
#include "terminals/unicode_text.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace brindlemoor::terminals {
namespace {

using Kind = workspaces::TerminalProfileKind;
using Args = std::vector<std::string>;

bool is_marker(std::string_view id) { return id == latest_session_marker || id == fresh_session_marker; }

bool is_one_of(Kind kind, std::initializer_list<Kind> kinds) { return std::ranges::find(kinds, kind) != kinds.end(); }

void append(Args& args, const Args& added) { args.insert(args.end(), added.begin(), added.end()); }

// V or, without it, the one argument that continues the latest conversation.
Args session_or(const std::optional<std::string>& usable, std::string_view option, std::string_view fallback) {
  if (usable) return {std::string(option), *usable};
  return {std::string(fallback)};
}

bool has_project_argument(const Args& args) {
  return std::ranges::any_of(args, [](const std::string& argument) {
    return argument == "--new-project" || argument == "--project" || argument.starts_with("--project=");
  });
}

// Kinds that keep their old output without user input.
bool keeps_output(Kind kind) {
  return is_one_of(kind, {Kind::omp, Kind::command_code, Kind::pi, Kind::kilo, Kind::powershell, Kind::cmd,
                          Kind::git_bash, Kind::wsl, Kind::custom});
}

// Agents that choose their own conversation id, found again after the start.
bool chooses_own_session(Kind kind) {
  return is_one_of(kind,
                   {Kind::codex, Kind::opencode, Kind::cline, Kind::amp, Kind::cursor, Kind::droid, Kind::antigravity});
}

}  // namespace

void add_agent_resume_arguments(Kind kind, std::string_view terminal_id, AgentTerminalContext& context, Args& args) {
  auto& session = context.agent_session_id;
  if (kind == Kind::codex && session && !is_marker(*session) && !support::parse_uuid(*session)) {
    session.reset();
    context.has_user_input = false;
    context.initial_output.clear();
  }
  const bool resume = context.has_user_input && context.resume_session;
  const std::optional<std::string> usable =
      session && !is_marker(*session) && is_valid_agent_session_id(*session) ? session : std::nullopt;
  const std::string chosen = usable ? *usable : std::string(terminal_id);

  // Whether the kind's rule applied and emptied the output.
  bool resumed = false;
  switch (kind) {
    case Kind::codex:
      if (resume) {
        insert_after_interpreter_prefix(args, usable ? Args{"resume", *usable} : Args{"resume", "--last"});
        resumed = true;
      }
      break;
    case Kind::claude:
      append(args, resume ? Args{"--resume", chosen} : Args{"--session-id", chosen});
      session = chosen;
      resumed = resume;
      break;
    case Kind::copilot:
      append(args, {"--session-id", chosen});
      session = chosen;
      resumed = resume;
      break;
    case Kind::goose: {
      Args front{"session"};
      const bool resumes_stored = session.has_value() && context.resume_session;
      if (resumes_stored) append(front, {"--resume", "--history"});
      append(front, {"--name", chosen});
      insert_after_interpreter_prefix(args, front);
      session = chosen;
      resumed = resumes_stored;
      break;
    }
    case Kind::grok:
      if (context.resume_session && usable) {
        append(args, {"--resume", *usable});
        resumed = true;
      } else {
        append(args, {"--session-id", chosen});
        session = chosen;
      }
      break;
    case Kind::opencode:
    case Kind::command_code:
    case Kind::pi:
    case Kind::kilo:
      if (resume) {
        append(args, session_or(usable, "--session", "--continue"));
        resumed = true;
      }
      break;
    case Kind::cline:
      if (resume && usable) {
        append(args, {"--id", *usable});
        resumed = true;
      }
      break;
    case Kind::amp:
      if (resume) {
        Args front{"threads", "continue"};
        if (usable) front.push_back(*usable);
        insert_after_interpreter_prefix(args, front);
        resumed = true;
      }
      break;
    case Kind::cursor:
    case Kind::omp:
      if (resume) {
        append(args, session_or(usable, "--resume", "--continue"));
        resumed = true;
      }
      break;
    case Kind::droid:
      if (resume) {
        append(args, {"--resume"});
        if (usable) args.push_back(*usable);
        resumed = true;
      }
      break;
    case Kind::antigravity:
      if (resume) {
        append(args, session_or(usable, "--conversation", "--continue"));
        resumed = true;
      }
      break;
    default:
      break;
  }

  if (resumed) {
    context.initial_output.clear();
    return;
  }
  if (!context.has_user_input && !keeps_output(kind)) context.initial_output.clear();
  if (!resume && chooses_own_session(kind)) session.reset();
  if (kind == Kind::antigravity && !resume && !has_project_argument(args)) args.emplace_back("--new-project");
}

bool output_reports_resume_failure(std::string_view text) {
  const std::string lower = ascii_lowercase(text);
  const auto holds = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
  const auto holds_any = [&](std::initializer_list<std::string_view> parts) {
    return std::ranges::any_of(parts, holds);
  };
  if (holds_any({"error resuming session", "failed to resume session", "unable to resume session",
                 "no previous sessions found", "no conversation found", "already has an active writer",
                 "invalid session identifier"})) {
    return true;
  }
  if (holds("session id") && holds("already exists")) return true;
  return holds_any({"session", "conversation", "chat", "thread"}) &&
         holds_any({"not found", "does not exist", "could not find", "cannot find", "no saved", "no matching",
                    "unknown session"});
}

}  // namespace brindlemoor::terminals
