#include "personal_agents/personal_agent_service.hpp"

namespace brindlemoor::personal_agents {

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
