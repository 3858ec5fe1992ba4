#pragma once
// The adapter manifest: for every supported agent kind, how it is named,
// which program carries it, how its installation is probed, how mature its
// support is, how full access is granted and what it can do. Listing,
// detection, launching and the validators of tasks, teams and routines all
// read this one table.

#include "agents/manifest/agent_launch_facts.hpp"
#include "agents/manifest/agent_terminal_facts.hpp"
#include "records/agent_kind.hpp"
#include "support/json/json_reader.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace brindlemoor::agents {

enum class SupportLevel : std::uint8_t { full, conditional, experimental };

// flag: full access adds the kind's own bypass arguments; none: nothing is
// added; unsupported: nothing is added and a task asking for full access
// refuses the kind.
enum class ApprovalBypassStyle : std::uint8_t { flag, none, unsupported };

enum class AgentAuthentication : std::uint8_t { cli_managed, inspectable };
enum class NeedsInputDetection : std::uint8_t { heuristic, structured };
enum class OutputForm : std::uint8_t { text, structured };
enum class Continuation : std::uint8_t { native, context_replay, unsupported };
enum class ModelDiscovery : std::uint8_t { native, manual, unsupported };

// The words the answers write them as, one per member in member order.
inline constexpr std::array<std::string_view, 2> authentication_words{"cli-managed", "inspectable"};
inline constexpr std::array<std::string_view, 2> needs_input_words{"heuristic", "structured"};
inline constexpr std::array<std::string_view, 2> output_form_words{"text", "structured"};
inline constexpr std::array<std::string_view, 3> continuation_words{"native", "context-replay", "unsupported"};
inline constexpr std::array<std::string_view, 3> model_discovery_words{"native", "manual", "unsupported"};
constexpr std::span<const std::string_view> enum_names(support::Tag<AgentAuthentication>) {
  return authentication_words;
}
constexpr std::span<const std::string_view> enum_names(support::Tag<NeedsInputDetection>) { return needs_input_words; }
constexpr std::span<const std::string_view> enum_names(support::Tag<OutputForm>) { return output_form_words; }
constexpr std::span<const std::string_view> enum_names(support::Tag<Continuation>) { return continuation_words; }
constexpr std::span<const std::string_view> enum_names(support::Tag<ModelDiscovery>) { return model_discovery_words; }

// A program found on PATH or not, as the catalogue and the profiles write it.
struct AvailabilityWords {
  static constexpr std::array<std::string_view, 2> words{"available", "missing"};
};

// What the front end offers for an agent, and what the launch builders and
// validators allow. Members in the order of the JSON form.
struct AgentCapabilities {
  AgentAuthentication authentication = AgentAuthentication::cli_managed;
  bool cancellation = false;
  bool effort_selection = false;
  bool model_selection = false;
  NeedsInputDetection needs_input = NeedsInputDetection::heuristic;
  OutputForm output = OutputForm::text;
  bool plugins = false;
  bool read_only = false;  // the agent's own read-only mode
  bool skills = false;
  bool swarm = false;
  bool task = false;
  bool thread = false;
  bool routine = false;
  Continuation continuation = Continuation::unsupported;
  ModelDiscovery model_discovery = ModelDiscovery::unsupported;

  bool operator==(const AgentCapabilities&) const = default;
};
const support::RecordReader<AgentCapabilities>& record_reader(support::Tag<AgentCapabilities>);

struct AgentAdapterManifest {
  std::string_view display_name;
  std::string_view program_name;  // base name of the executable; empty in the shared unsupported row
  std::string_view id;            // the kind's identifier; empty in the shared unsupported row
  std::span<const std::string_view> help_probe_arguments;
  std::span<const std::string_view> required_interface_entries;
  SupportLevel support_level = SupportLevel::full;
  AgentKind kind = AgentKind::Codex;
  ApprovalBypassStyle approval_bypass = ApprovalBypassStyle::flag;
  AgentCapabilities capabilities;
  AgentLaunchFacts launch;
  AgentTerminalFacts terminal;
};

// The 15 own rows in catalogue order (which is not the ordinal order).
std::span<const AgentAdapterManifest> agent_adapter_manifest();

// The row of `kind`. Gemini, Aider and DeepSeek have the unsupported row's
// catalogue columns; each keeps its own launch facts.
const AgentAdapterManifest& agent_adapter_manifest_entry(AgentKind kind);

AgentCapabilities agent_adapter_capabilities(AgentKind kind);

// Gemini, Aider and DeepSeek: read and written like every kind, offered nowhere.
bool is_retired_agent_kind(AgentKind kind);

// The kind whose identifier is exactly `id` (a stored or received text).
std::optional<AgentKind> find_agent_kind(std::string_view id);
// The same with the letters' case ignored, for a text a person typed.
std::optional<AgentKind> find_agent_kind_ignoring_case(std::string_view id);

// The kind's terminal column, and the terminal column of the kind `id` names
// (every column empty for any other text, a shell's among them).
const AgentTerminalFacts& agent_terminal_facts(AgentKind kind);
const AgentTerminalFacts& agent_terminal_facts(std::string_view id);

// The capability record as the catalogue writes it: 15 members in declared order.
nlohmann::ordered_json write_agent_capabilities(const AgentCapabilities& capabilities);

// The kind's identifier as a JSON string value.
nlohmann::json agent_kind_cli_id(AgentKind kind);

// The enumerator name ("Codex", "GrokBuild", ...), shown where a kind is named in display texts.
std::string_view agent_kind_label(AgentKind kind);

// The kind whose identifier is exactly `text`; otherwise the reader's text
// naming the 18 identifiers in ordinal order.
std::expected<AgentKind, std::string> visit_agent_kind_variant(std::string_view text);

}  // namespace brindlemoor::agents
