#pragma once
// The phone's agent screens: the personal agents (and their groups) as
// cards, one conversation, and the actions on them. Everything is read from
// and forwarded to the personal-agent service; nothing is written here, and
// every failure is that service's sentence or one of this module's own.

#include "companion/companion_services.hpp"
#include "core/application_state.hpp"
#include "personal_agents/personal_agent_service.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/json/json_reader.hpp"

namespace brindlemoor::companion_services {

// The agent whose request an approval answers; its request and option ids
// are read with their own bounds. Text of another kind names no agent.
struct ApprovalAnswer {
  std::optional<std::string> agent_id;
  bool operator==(const ApprovalAnswer&) const = default;
};
const support::RecordReader<ApprovalAnswer>& record_reader(support::Tag<ApprovalAnswer>);

// `operation` is "list" or a kind ("agent", "group"), "-" and an action
// ("detail", "send", "stop", "approve"); `id` (any form of a version-4 UUID)
// is ignored by "list". Answers {"agents": cards}, a conversation
// {agent, approvals, historyTruncated, messages} or {"accepted": true}.
companion::CompanionServiceResult companion_agents_service(personal_agents::PersonalAgentService& service,
                                                           const core::ApplicationState& state,
                                                           std::string_view operation, std::string_view id,
                                                           const nlohmann::json& body);

}  // namespace brindlemoor::companion_services
