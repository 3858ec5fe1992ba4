#pragma once
// One element of the `agentBudgets` settings list: a run and token budget for
// one agent kind per day or month.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "records/agent_kind.hpp"
#include "storage/preferences/preference_writing.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::storage {

enum class AgentBudgetPeriod { Day, Month };
inline constexpr std::array<std::string_view, 2> agent_budget_period_words{"day", "month"};
constexpr std::span<const std::string_view> enum_names(support::Tag<AgentBudgetPeriod>) {
  return agent_budget_period_words;
}

struct AgentUsageBudget {
  agents::AgentKind agent = agents::AgentKind::Codex;
  bool enabled = false;
  std::optional<std::int64_t> max_runs;    // none: no run limit
  std::optional<std::int64_t> max_tokens;  // none: no token limit
  AgentBudgetPeriod period = AgentBudgetPeriod::Day;
  bool operator==(const AgentUsageBudget&) const = default;
};
const support::RecordReader<AgentUsageBudget>& record_reader(support::Tag<AgentUsageBudget>);

}  // namespace brindlemoor::storage
