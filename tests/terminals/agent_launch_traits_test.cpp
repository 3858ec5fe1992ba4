#include "terminals/launch/agent_launch_traits.hpp"

#include <gtest/gtest.h>

#include "agents/manifest/agent_manifest.hpp"

namespace brindlemoor::terminals {
namespace {

using agents::AgentKind;
using agents::agent_adapter_manifest;
using agents::ApprovalBypassStyle;

// The terminals' launch traits are the manifest's, read through it.
TEST(AgentLaunchTraitsTest, FollowTheManifest) {
  for (const auto& row : agent_adapter_manifest()) {
    const auto traits = agent_launch_traits(row.kind);
    EXPECT_EQ(traits.program, row.program_name);
    EXPECT_EQ(traits.full_access_flag, row.approval_bypass == ApprovalBypassStyle::flag) << row.id;
    EXPECT_EQ(traits.model_selection, row.capabilities.model_selection) << row.id;
    EXPECT_EQ(traits.effort_selection, row.capabilities.effort_selection) << row.id;
  }
  EXPECT_FALSE(agent_launch_traits(AgentKind::Omp).full_access_flag);
  EXPECT_FALSE(agent_launch_traits(AgentKind::Copilot).effort_selection);
}

TEST(AgentLaunchTraitsTest, KindsWithoutAnAdapterHaveNoProgram) {
  for (const auto kind : {AgentKind::Gemini, AgentKind::Aider, AgentKind::DeepseekHarness}) {
    EXPECT_EQ(agent_launch_traits(kind).program, "");
  }
}

}  // namespace
}  // namespace brindlemoor::terminals
