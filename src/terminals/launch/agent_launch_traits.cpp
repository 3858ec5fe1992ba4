#include "terminals/launch/agent_launch_traits.hpp"

#include "agents/manifest/agent_manifest.hpp"

namespace brindlemoor::terminals {

AgentLaunchTraits agent_launch_traits(agents::AgentKind kind) {
  const auto& row = agents::agent_adapter_manifest_entry(kind);
  return {row.program_name, row.approval_bypass == agents::ApprovalBypassStyle::flag,
          row.capabilities.model_selection, row.capabilities.effort_selection};
}

}  // namespace brindlemoor::terminals
