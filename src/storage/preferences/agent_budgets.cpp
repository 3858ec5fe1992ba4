#include "storage/preferences/agent_budgets.hpp"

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

}  // namespace brindlemoor::storage
