#include "terminals/agent_sessions/session_resume.hpp"

#include "support/random/uuid.hpp"
#include "support/text/ascii_text.hpp"
#include "support/text/utf8.hpp"
#include "terminals/launch/launch_request.hpp"
#include "terminals/launch/profile_launch.hpp"
#include "terminals/sessions/transcripts.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace brindlemoor::terminals {
namespace {

using Kind = workspaces::TerminalProfileKind;
using Args = std::vector<std::string>;

bool is_marker(std::string_view id) { return id == latest_session_marker || id == fresh_session_marker; }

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

struct ResumeInput {
  bool resume = false;  // the user typed into the terminal and asks to resume
  bool resume_session = false;
  bool has_session = false;
  const std::optional<std::string>& usable;
  const std::string& chosen;
};

// The arguments of the kind's form, and whether they resume (and so empty
// the kept output). `session` becomes the id the agent was handed, if any.
bool add_resume_form(const agents::AgentTerminalFacts& facts, const ResumeInput& in,
                     std::optional<std::string>& session, Args& args) {
  using Resume = agents::TerminalResume;
  const auto& usable = in.usable;
  const std::string option(facts.resume_option);
  switch (facts.resume) {
    case Resume::subcommand:
      if (!in.resume) return false;
      insert_after_interpreter_prefix(args, usable ? Args{"resume", *usable} : Args{"resume", "--last"});
      return true;
    case Resume::resume_or_new_id:
      append(args, in.resume ? Args{"--resume", in.chosen} : Args{"--session-id", in.chosen});
      session = in.chosen;
      return in.resume;
    case Resume::fixed_id:
      append(args, {"--session-id", in.chosen});
      session = in.chosen;
      return in.resume;
    case Resume::named_session: {
      Args front{"session"};
      const bool resumes_stored = in.has_session && in.resume_session;
      if (resumes_stored) append(front, {"--resume", "--history"});
      append(front, {"--name", in.chosen});
      insert_after_interpreter_prefix(args, front);
      session = in.chosen;
      return resumes_stored;
    }
    case Resume::kept_or_new_id:
      if (in.resume_session && usable) {
        append(args, {"--resume", *usable});
        return true;
      }
      append(args, {"--session-id", in.chosen});
      session = in.chosen;
      return false;
    case Resume::option_or_continue:
      if (!in.resume) return false;
      append(args, session_or(usable, option, "--continue"));
      return true;
    case Resume::option_with_kept_id:
      if (!in.resume || !usable) return false;
      append(args, {option, *usable});
      return true;
    case Resume::threads_continue: {
      if (!in.resume) return false;
      Args front{"threads", "continue"};
      if (usable) front.push_back(*usable);
      insert_after_interpreter_prefix(args, front);
      return true;
    }
    case Resume::option_then_kept_id:
      if (!in.resume) return false;
      append(args, {option});
      if (usable) args.push_back(*usable);
      return true;
    case Resume::none:
      break;
  }
  return false;
}

}  // namespace

void add_agent_resume_arguments(Kind kind, std::string_view terminal_id, AgentTerminalContext& context, Args& args) {
  const auto& facts = profile_terminal_facts(kind);
  auto& session = context.agent_session_id;
  if (facts.session_ids_are_uuids && session && !is_marker(*session) && !support::parse_uuid(*session)) {
    session.reset();
    context.has_user_input = false;
    context.initial_output.clear();
  }
  const bool resume = context.has_user_input && context.resume_session;
  const std::optional<std::string> usable =
      session && !is_marker(*session) && is_valid_agent_session_id(*session) ? session : std::nullopt;
  const std::string chosen = usable ? *usable : std::string(terminal_id);

  const ResumeInput input{.resume = resume,
                          .resume_session = context.resume_session,
                          .has_session = session.has_value(),
                          .usable = usable,
                          .chosen = chosen};
  if (add_resume_form(facts, input, session, args)) {
    context.initial_output.clear();
    return;
  }
  // A shell's or custom command's output is its own and always stays.
  const bool keeps_output = facts.keeps_output_without_input || !profile_agent_kind(kind);
  if (!context.has_user_input && !keeps_output) context.initial_output.clear();
  if (!resume && facts.chooses_own_session) session.reset();
  if (!facts.new_conversation_flag.empty() && !resume && !has_project_argument(args)) {
    args.emplace_back(facts.new_conversation_flag);
  }
}

bool output_reports_resume_failure(std::string_view text) {
  const std::string lower = support::ascii_lower(text);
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
