#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "support/json/tag.hpp"

namespace brindlemoor::agents {

// The agent programs the system supports, in their fixed order.
enum class AgentKind : std::uint8_t {
  Codex,
  Claude,
  Opencode,
  Gemini,
  Copilot,
  Aider,
  Goose,
  Cline,
  Amp,
  Cursor,
  Droid,
  DeepseekHarness,
  GrokBuild,
  Antigravity,
  Omp,
  CommandCode,
  Pi,
  Kilo,
};

// The identifier texts, by ordinal: the form of a kind in JSON and in stored records.
inline constexpr std::array<std::string_view, 18> agent_kind_identifiers{
    "codex",  "claude", "opencode", "gemini", "copilot",     "aider", "goose",        "cline", "amp",
    "cursor", "droid",  "deepseek", "grok",   "antigravity", "omp",   "command-code", "pi",    "kilo"};

constexpr std::string_view agent_kind_id(AgentKind kind) {
  return agent_kind_identifiers[static_cast<std::size_t>(kind)];
}

// Lets request records read a kind by its identifier.
constexpr std::span<const std::string_view> enum_names(support::Tag<AgentKind>) { return agent_kind_identifiers; }

}  // namespace brindlemoor::agents
