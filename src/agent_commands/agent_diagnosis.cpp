#include "agent_commands/agent_diagnosis.hpp"

#include "agent_worktrees/agent_command_checks.hpp"
#include "agents/detection/discovery_cache.hpp"
#include "platform/process/captured_process.hpp"
#include "support/text/time_text.hpp"
#include "terminals/launch/profile_launch.hpp"

#include "agents/manifest/agent_manifest.hpp"
#include "agents/models/cli_output.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/json_text.hpp"
#include "support/threads/owned_threads.hpp"

#include <array>
#include <functional>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brindlemoor::agents {
namespace {

constexpr std::array<std::string_view, 1> version_probe_arguments{"--version"};

// Follows the word "is" of the sentences, leading blank included.
std::string_view support_level_text(SupportLevel level) {
  switch (level) {
    case SupportLevel::full:
      return "";
    case SupportLevel::conditional:
      return " conditionally supported";
    case SupportLevel::experimental:
      return " experimental";
  }
  return "";
}

std::string join_missing_entries(MarkerCursor cursor, std::string_view help) {
  std::string joined;
  while (const auto missing = find_next_missing_marker(cursor, help)) {
    if (!joined.empty()) joined += ", ";
    joined += *missing;
  }
  return joined;
}

// The finding from a non-empty help text.
void classify_help(AgentDiagnosis& diagnosis, const AgentAdapterManifest& row, const std::string& label,
                   std::string_view help) {
  const std::string missing = join_missing_entries(MarkerCursor{row.required_interface_entries}, help);
  if (row.support_level == SupportLevel::full) {
    if (missing.empty()) {
      diagnosis.compatibility = AgentCompatibility::ready;
      diagnosis.detail = fmt::format("{} exposes the non-interactive interface required by Brindlemoor.", label);
      return;
    }
    diagnosis.compatibility = AgentCompatibility::incompatible;
    diagnosis.detail = fmt::format("{} is missing Brindlemoor interface entries: {}.", label, missing);
    diagnosis.remediation = fmt::format(
        "Update {}, then run diagnostics again. Custom terminal profiles remain available meanwhile.", label);
    return;
  }
  const auto level = support_level_text(row.support_level);
  diagnosis.compatibility = AgentCompatibility::unknown;
  diagnosis.detail =
      missing.empty()
          ? fmt::format(
                "{} exposes the required interface, but this adapter is{}; diagnostics cannot establish the "
                "profile/protocol bundle required by Brindlemoor.",
                label, level)
          : fmt::format("{} is{}; required Brindlemoor interface entries are missing: {}.", label, level, missing);
  diagnosis.remediation = fmt::format(
      "Install and verify the documented Brindlemoor profile/protocol for {}; keep this adapter out of automated runs "
      "until it is confirmed.",
      label);
}

}  // namespace

const support::RecordReader<AgentDiagnosis>& record_reader(support::Tag<AgentDiagnosis>) {
  using R = AgentDiagnosis;
  using support::field;
  static const support::RecordReader<R> reader(
      "AgentDiagnosis", support::UnknownKeys::ignore,
      {field("agent", &R::agent), field("checkedAt", &R::checked_at), field("compatibility", &R::compatibility),
       field("detail", &R::detail), field("hibernatedBytes", &R::hibernated_bytes),
       field("hibernatedRuns", &R::hibernated_runs), field("remediation", &R::remediation),
       field("version", &R::version)});
  return reader;
}

namespace {

// What an installed agent's two probes printed; a probe that gave nothing counts as empty.
struct ProbeTexts {
  std::string version;
  std::string help;
};

std::string run_probe(const CliProbe& probe, const DetectedAgent& agent, std::span<const std::string_view> args) {
  return probe(std::filesystem::path(*agent.executable_path), args).value_or("");
}

std::span<const std::string_view> help_arguments(const DetectedAgent& agent) {
  return agent_adapter_manifest_entry(agent.kind).help_probe_arguments;
}

AgentDiagnosis diagnosis_from_texts(const DetectedAgent& agent, const std::string& checked_at,
                                    const std::optional<ProbeTexts>& texts) {
  AgentDiagnosis diagnosis;
  diagnosis.agent = agent.kind;
  diagnosis.checked_at = checked_at;
  const std::string label = sanitize_cli_label(agent.name);
  if (!agent.executable_path || !texts) {
    diagnosis.compatibility = AgentCompatibility::missing;
    diagnosis.detail = fmt::format("{} is not installed or could not be resolved on PATH.", label);
    diagnosis.remediation = fmt::format("Install {}, then refresh diagnostics.", label);
    return diagnosis;
  }
  const auto& row = agent_adapter_manifest_entry(agent.kind);
  const auto& version_text = texts->version;
  const auto& help_text = texts->help;
  diagnosis.version = extract_cli_version(clean_cli_output(version_text));

  const std::string help = clean_cli_output(help_text);
  if (help.empty()) {
    diagnosis.compatibility = AgentCompatibility::unknown;
    diagnosis.detail = fmt::format("{} was detected, but its non-interactive interface could not be inspected.", label);
    diagnosis.remediation = fmt::format("Run {} --help in a terminal and update the CLI if it fails.", label);
    return diagnosis;
  }
  classify_help(diagnosis, row, label, help);
  return diagnosis;
}

// Runs every job on a thread of its own and returns once all have ended; a
// job whose thread cannot be made runs on the calling thread.
void run_side_by_side(std::vector<std::function<void()>>& jobs) {
  support::OwnedThreads threads;
  for (auto& job : jobs) {
    if (!threads.start("bm-diagnosis", [&job](std::stop_token) { job(); })) job();
  }
}

}  // namespace

AgentDiagnosis diagnose_detected_agent(const DetectedAgent& agent, const std::string& checked_at,
                                       const CliProbe& probe) {
  std::optional<ProbeTexts> texts;
  if (agent.executable_path) {
    // The help probe runs whatever the version probe gave.
    texts.emplace();
    texts->version = run_probe(probe, agent, version_probe_arguments);
    texts->help = run_probe(probe, agent, help_arguments(agent));
  }
  return diagnosis_from_texts(agent, checked_at, texts);
}

std::vector<AgentDiagnosis> diagnose_detected_agents(std::span<const DetectedAgent> agents,
                                                     const std::string& checked_at, const CliProbe& probe) {
  std::vector<std::optional<ProbeTexts>> texts(agents.size());
  std::vector<std::function<void()>> jobs;
  for (std::size_t i = 0; i < agents.size(); ++i) {
    const auto& agent = agents[i];
    if (!agent.executable_path) continue;
    auto& slot = texts[i].emplace();
    jobs.emplace_back([&probe, &agent, &slot] { slot.version = run_probe(probe, agent, version_probe_arguments); });
    jobs.emplace_back([&probe, &agent, &slot] { slot.help = run_probe(probe, agent, help_arguments(agent)); });
  }
  run_side_by_side(jobs);
  std::vector<AgentDiagnosis> diagnoses;
  diagnoses.reserve(agents.size());
  for (std::size_t i = 0; i < agents.size(); ++i)
    diagnoses.push_back(diagnosis_from_texts(agents[i], checked_at, texts[i]));
  return diagnoses;
}

nlohmann::ordered_json write_agent_diagnosis(const AgentDiagnosis& diagnosis) {
  return support::write_record<nlohmann::ordered_json>(diagnosis);
}

std::optional<std::string> run_agent_cli_probe(const std::filesystem::path& program,
                                               std::span<const std::string_view> args,
                                               const std::filesystem::path& folder) {
  auto command = terminals::build_probe_launch_command(program, {args.begin(), args.end()});
  if (!command) return std::nullopt;
  // Only the program and its arguments are taken from the command: the
  // probe runs in the application's own environment.
  platform::ProcessInvocation invocation;
  invocation.program = command->program.string();
  invocation.arguments = std::move(command->args);
  invocation.working_folder = folder;
  invocation.environment = {{"NO_COLOR", "1"}};
  invocation.time_limit = agent_cli_probe_time_limit;
  invocation.max_output_bytes = max_agent_cli_probe_bytes;
  auto run = platform::run_captured_process(invocation, platform::CancelFlag{});
  if (!run && run.error().kind != platform::ProcessRunError::Kind::failed) return std::nullopt;
  const auto& output = run ? *run : run.error().output;
  return output.standard_output + "\n" + output.standard_error;
}

std::expected<std::vector<AgentDiagnosis>, ipc::CommandError> run_agent_diagnosis() {
  clear_discovery_cache();
  const std::string checked_at = support::now_rfc3339();
  std::error_code error;
  const auto folder = std::filesystem::current_path(error);
  if (error) return std::unexpected(runs::errors::agent_operation_failed());

  const CliProbe probe = [&](const std::filesystem::path& program, std::span<const std::string_view> args) {
    return run_agent_cli_probe(program, args, folder);
  };
  return diagnose_detected_agents(detect_agent_clis(), checked_at, probe);
}

}  // namespace brindlemoor::agents
