#include "personal_agents/personal_agent_service.hpp"

#include <algorithm>

namespace brindlemoor::personal_agents {

std::chrono::steady_clock::time_point turn_wait_end(const PersonalAgentService& service,
                                                    std::chrono::steady_clock::time_point deadline) {
  const auto left = std::max(deadline - service.clock(), std::chrono::steady_clock::duration::zero());
  return std::chrono::steady_clock::now() +
         std::min<std::chrono::steady_clock::duration>(left, turn_clock_reread_interval);
}

void shut_down_personal_agents(PersonalAgentService& service) {
  service.shutting_down->store(true);
  {
    auto groups = service.group_workers->lock();
    for (auto& [id, record] : groups.records()) record.cancel->store(true);
  }
  {
    auto agents = service.agent_workers->lock();
    for (auto& [id, record] : agents.records()) record.cancel->store(true);
  }
  // Each turn brings itself to its end (final rows written, runtime and tool
  // server gone) before its thread is joined.
  service.threads.stop();
}

}  // namespace brindlemoor::personal_agents
