#include "agents/agent_manifest.hpp"

#include "support/json_objects.hpp"
#include "support/json_reader.hpp"

#include <array>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace brindlemoor::agents {
namespace {

using Auth = AgentAuthentication;
using Out = OutputForm;
using Cont = Continuation;
using Disc = ModelDiscovery;
using Bypass = ApprovalBypassStyle;
using Level = SupportLevel;

// Every agent can be cancelled and is watched for questions by its output.
constexpr AgentCapabilities caps(Auth authentication, bool effort, bool model, Out output, bool plugins,
                                 bool read_only, bool skills, bool swarm, bool task, bool thread, bool routine,
                                 Cont continuation, Disc discovery) {
  return {authentication, true,  effort, model, NeedsInputDetection::heuristic, output, plugins, read_only,
          skills,         swarm, task,   thread, routine,                      continuation, discovery};
}

template <std::size_t N>
using Words = std::array<std::string_view, N>;

constexpr Words<2> exec_help{"exec", "--help"};
constexpr Words<2> run_help{"run", "--help"};
constexpr Words<1> plain_help{"--help"};

constexpr Words<2> codex_entries{"exec", "--json"};
constexpr Words<3> claude_entries{"-p", "--output-format", "--permission-mode"};
constexpr Words<2> opencode_entries{"run", "--format"};
constexpr Words<4> copilot_entries{"--prompt", "--output-format", "--allow-all", "--model"};
constexpr Words<5> goose_entries{"run", "--output-format", "--text", "--with-extension",
                                 "--with-streamable-http-extension"};
constexpr Words<4> cline_entries{"--json", "--auto-approve", "--thinking", "--model"};
constexpr Words<4> amp_entries{"--execute", "--stream-json", "--mcp-config", "amp.dangerouslyAllowAll"};
constexpr Words<7> cursor_entries{"--print", "--output-format", "--model", "--resume",
                                  "--force", "--sandbox",       "--auto-review"};
constexpr Words<8> droid_entries{"exec",         "--output-format", "stream-json", "--auto", "--skip-permissions-unsafe",
                                 "--session-id", "--model",         "--reasoning-effort"};
constexpr Words<6> grok_entries{"-p",       "--output-format",    "--model",
                                "--resume", "--always-approve",   "--reasoning-effort"};
constexpr Words<7> antigravity_entries{"--print",  "--output-format",                  "--mode",   "--conversation",
                                       "--effort", "--dangerously-skip-permissions", "--sandbox"};
constexpr Words<3> omp_entries{"--mode", "--print", "--resume"};
constexpr Words<3> command_code_entries{"--output-format", "--print", "--yolo"};
constexpr Words<3> pi_entries{"--mode", "--print", "--session"};
constexpr Words<2> kilo_entries{"--format", "--session"};
constexpr Words<2> unsupported_entries{"--profile", "--patch"};

constexpr std::array<AgentAdapterManifest, 15> rows{{
    {"Codex", "codex", "codex", exec_help, codex_entries, Level::full, AgentKind::Codex, Bypass::flag,
     caps(Auth::inspectable, true, true, Out::structured, true, true, true, true, true, true, true, Cont::native,
          Disc::native)},
    {"Claude Code", "claude", "claude", plain_help, claude_entries, Level::full, AgentKind::Claude, Bypass::flag,
     caps(Auth::inspectable, true, true, Out::structured, true, true, true, true, true, true, true, Cont::native,
          Disc::native)},
    {"OpenCode", "opencode", "opencode", run_help, opencode_entries, Level::full, AgentKind::Opencode, Bypass::flag,
     caps(Auth::inspectable, true, true, Out::structured, true, false, true, true, true, true, true, Cont::native,
          Disc::native)},
    {"GitHub Copilot CLI", "copilot", "copilot", plain_help, copilot_entries, Level::full, AgentKind::Copilot,
     Bypass::flag,
     caps(Auth::cli_managed, false, true, Out::text, true, false, true, true, true, false, false, Cont::native,
          Disc::native)},
    {"Goose", "goose", "goose", run_help, goose_entries, Level::full, AgentKind::Goose, Bypass::none,
     caps(Auth::cli_managed, false, false, Out::structured, true, false, true, true, true, false, false,
          Cont::native, Disc::unsupported)},
    {"Cline CLI", "cline", "cline", plain_help, cline_entries, Level::full, AgentKind::Cline, Bypass::flag,
     caps(Auth::cli_managed, true, true, Out::structured, true, true, true, true, true, false, false,
          Cont::context_replay, Disc::native)},
    {"Amp", "amp", "amp", plain_help, amp_entries, Level::full, AgentKind::Amp, Bypass::flag,
     caps(Auth::cli_managed, false, false, Out::structured, true, false, true, true, true, false, false,
          Cont::context_replay, Disc::unsupported)},
    {"Cursor Agent", "cursor-agent", "cursor", plain_help, cursor_entries, Level::full, AgentKind::Cursor,
     Bypass::flag,
     caps(Auth::cli_managed, false, true, Out::structured, true, false, false, true, true, true, true, Cont::native,
          Disc::native)},
    {"Droid", "droid", "droid", exec_help, droid_entries, Level::full, AgentKind::Droid, Bypass::flag,
     caps(Auth::cli_managed, true, true, Out::structured, true, false, true, true, true, true, true,
          Cont::context_replay, Disc::native)},
    {"Grok Build", "grok", "grok", plain_help, grok_entries, Level::full, AgentKind::GrokBuild, Bypass::flag,
     caps(Auth::cli_managed, true, true, Out::structured, true, false, true, true, true, true, true, Cont::native,
          Disc::native)},
    {"Antigravity", "agy", "antigravity", plain_help, antigravity_entries, Level::full, AgentKind::Antigravity,
     Bypass::flag,
     caps(Auth::cli_managed, true, true, Out::structured, true, true, true, true, true, true, true, Cont::native,
          Disc::native)},
    {"Oh My Pi", "omp", "omp", plain_help, omp_entries, Level::conditional, AgentKind::Omp, Bypass::none,
     caps(Auth::cli_managed, true, true, Out::structured, false, false, false, true, true, true, false,
          Cont::native, Disc::native)},
    {"Command Code", "command-code", "command-code", plain_help, command_code_entries, Level::conditional,
     AgentKind::CommandCode, Bypass::flag,
     caps(Auth::cli_managed, true, true, Out::structured, false, false, false, true, true, true, false,
          Cont::native, Disc::native)},
    {"Pi", "pi", "pi", plain_help, pi_entries, Level::conditional, AgentKind::Pi, Bypass::none,
     caps(Auth::cli_managed, true, true, Out::structured, false, false, false, true, true, true, false,
          Cont::native, Disc::native)},
    {"Kilo Code", "kilo", "kilo", run_help, kilo_entries, Level::conditional, AgentKind::Kilo, Bypass::flag,
     caps(Auth::cli_managed, false, true, Out::structured, false, false, false, true, true, true, false,
          Cont::native, Disc::native)},
}};

// Gemini CLI, Aider and DeepSeek parse and serialise like every kind but are
// offered nowhere.
constexpr AgentAdapterManifest unsupported_row{
    "Unsupported CLI",
    "",
    "",
    plain_help,
    unsupported_entries,
    Level::experimental,
    AgentKind::Gemini,
    Bypass::unsupported,
    caps(Auth::cli_managed, false, false, Out::text, false, false, false, false, false, false, false,
         Cont::context_replay, Disc::unsupported)};

constexpr std::array<std::string_view, 18> labels{
    "Codex",  "Claude", "Opencode",        "Gemini",    "Copilot",     "Aider", "Goose",       "Cline", "Amp",
    "Cursor", "Droid",  "DeepseekHarness", "GrokBuild", "Antigravity", "Omp",   "CommandCode", "Pi",    "Kilo"};

constexpr std::string_view authentication_word(Auth value) {
  return value == Auth::inspectable ? "inspectable" : "cli-managed";
}

constexpr std::string_view continuation_word(Cont value) {
  switch (value) {
    case Cont::native:
      return "native";
    case Cont::context_replay:
      return "context-replay";
    case Cont::unsupported:
      break;
  }
  return "unsupported";
}

constexpr std::string_view discovery_word(Disc value) {
  switch (value) {
    case Disc::native:
      return "native";
    case Disc::manual:
      return "manual";
    case Disc::unsupported:
      break;
  }
  return "unsupported";
}

}  // namespace

std::span<const AgentAdapterManifest> agent_adapter_manifest() { return rows; }

const AgentAdapterManifest& agent_adapter_manifest_entry(AgentKind kind) {
  if (kind == AgentKind::Gemini || kind == AgentKind::Aider || kind == AgentKind::DeepseekHarness) {
    return unsupported_row;
  }
  for (const auto& row : rows) {
    if (row.kind == kind) return row;
  }
  // all AgentKind variants are in the adapter manifest
  std::abort();
}

AgentCapabilities agent_adapter_capabilities(AgentKind kind) { return agent_adapter_manifest_entry(kind).capabilities; }

nlohmann::ordered_json write_agent_capabilities(const AgentCapabilities& c) {
  auto out = support::json_object_with_room<nlohmann::ordered_json>(15);
  out["authentication"] = authentication_word(c.authentication);
  out["cancellation"] = c.cancellation;
  out["effortSelection"] = c.effort_selection;
  out["modelSelection"] = c.model_selection;
  out["needsInput"] = c.needs_input == NeedsInputDetection::structured ? "structured" : "heuristic";
  out["output"] = c.output == OutputForm::structured ? "structured" : "text";
  out["plugins"] = c.plugins;
  out["readOnly"] = c.read_only;
  out["skills"] = c.skills;
  out["swarm"] = c.swarm;
  out["task"] = c.task;
  out["thread"] = c.thread;
  out["routine"] = c.routine;
  out["continuation"] = continuation_word(c.continuation);
  out["modelDiscovery"] = discovery_word(c.model_discovery);
  return out;
}

nlohmann::json agent_kind_cli_id(AgentKind kind) { return nlohmann::json(agent_kind_id(kind)); }

std::string_view agent_kind_label(AgentKind kind) { return labels[static_cast<std::size_t>(kind)]; }

std::expected<AgentKind, std::string> visit_agent_kind_variant(std::string_view text) {
  auto index = support::detail::read_variant(nlohmann::json(text), agent_kind_identifiers);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<AgentKind>(*index);
}

}  // namespace brindlemoor::agents
