#include "storage/preferences/agent_budgets.hpp"

#include "storage/preferences/preference_writing.hpp"

namespace brindlemoor::storage {

using support::field;

const support::RecordReader<AgentUsageBudget>& record_reader(support::Tag<AgentUsageBudget>) {
  using R = AgentUsageBudget;
  static const support::RecordReader<R> reader(
      "AgentUsageBudget", support::UnknownKeys::ignore,
      {field("agent", &R::agent), field("enabled", &R::enabled), field("maxRuns", &R::max_runs),
       field("maxTokens", &R::max_tokens), field("period", &R::period)});
  return reader;
}

template <class Json>
Json write_preferences(const AgentUsageBudget& budget) {
  Json out = Json::object();
  out["agent"] = word(budget.agent);
  out["enabled"] = budget.enabled;
  out["maxRuns"] = optional_value<Json>(budget.max_runs);
  out["maxTokens"] = optional_value<Json>(budget.max_tokens);
  out["period"] = word(budget.period);
  return out;
}
template nlohmann::json write_preferences<nlohmann::json>(const AgentUsageBudget&);
template nlohmann::ordered_json write_preferences<nlohmann::ordered_json>(const AgentUsageBudget&);

}  // namespace brindlemoor::storage
