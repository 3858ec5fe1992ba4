#pragma once
// An agent's editable settings (the `draft` of a save): the checks they
// pass before anything is locked or written, in a fixed order (the first
// failure is the answer), and the draft as the save then takes it.

#include "personal_agents/records/agent_ids.hpp"
#include "support/json/json_reader.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents {

inline constexpr std::size_t agent_name_byte_limit = 80;

// A draft that passed its checks. The face is kept as it was sent: what it
// holds beyond what the checks judge is the front end's, stored with it.
// The chosen skills and plug-ins are judged later, against the stored record.
struct AgentDraft {
  std::string name;
  std::string title;
  std::string description;
  std::string model;
  nlohmann::json face;
  std::optional<std::string> reasoning_effort;
  std::optional<std::string> timezone;
  std::string runtime;
  bool operator==(const AgentDraft&) const = default;
};
const support::RecordReader<AgentDraft>& record_reader(support::Tag<AgentDraft>);

// The draft checked, then read: its name as the checks took it (trimmed),
// no reasoning effort or time zone for one that is not text.
AgentResult<AgentDraft> read_agent_draft(const nlohmann::json& draft);

// Name, title, description, model, face, reasoning effort (also against the
// runtime), time zone and runtime, in that order; a draft that is not an
// object reads as one without members. Whether the runtime is installed is
// the caller's to check.
AgentResult<void> check_agent_draft(const nlohmann::json& draft);

// The draft's `timezone` when it is text, else "UTC".
std::string draft_time_zone(const nlohmann::json& draft);

// The draft's `reasoningEffort` when it is text, else empty.
std::string draft_reasoning_effort(const nlohmann::json& draft);

}  // namespace brindlemoor::personal_agents
