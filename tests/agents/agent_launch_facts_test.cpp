#include "agents/manifest/agent_manifest.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace brindlemoor::agents {
namespace {

bool runs_threads(ThreadTurnForm form) {
  return form == ThreadTurnForm::app_server || form == ThreadTurnForm::claude || form == ThreadTurnForm::opencode ||
         form == ThreadTurnForm::generic;
}

bool reads_workspace_file(McpForm form) {
  return form == McpForm::json_file || form == McpForm::allowed_names_json_file || form == McpForm::approving_json_file;
}

bool lists_a_table(ModelListing listing) {
  return listing == ModelListing::list_models_flag || listing == ModelListing::models_table;
}

// What the catalogue offers for a kind is what its launch facts can build:
// a row that claims a capability without the column that serves it would
// fail only when a user picks it.
TEST(AgentLaunchFactsTest, EveryOfferedCapabilityHasTheColumnsThatServeIt) {
  for (std::size_t index = 0; index < agent_kind_identifiers.size(); ++index) {
    const auto kind = static_cast<AgentKind>(index);
    const auto& row = agent_adapter_manifest_entry(kind);
    const auto& facts = row.launch;
    const auto& caps = row.capabilities;
    SCOPED_TRACE(agent_kind_id(kind));

    EXPECT_EQ(facts.run_arguments != nullptr, caps.task);
    if (caps.task) {
      EXPECT_FALSE(row.program_name.empty());
      EXPECT_NE(facts.mcp, McpForm::none);
    }
    EXPECT_EQ(!facts.full_access_arguments.empty(), row.approval_bypass == ApprovalBypassStyle::flag);
    if (caps.effort_selection) {
      EXPECT_FALSE(facts.effort_flag.empty());
    }
    EXPECT_FALSE(!facts.prompt_flag.empty() && !facts.prompt_prefix.empty());

    EXPECT_EQ(runs_threads(facts.thread_turn), caps.thread);
    if (facts.thread_turn == ThreadTurnForm::generic) {
      EXPECT_FALSE(facts.turn.base.empty());
      EXPECT_FALSE(facts.turn.session.empty());
      EXPECT_EQ(facts.turn.program.entry_script.empty(), facts.turn.program.interpreter.empty());
    }

    EXPECT_EQ(reads_workspace_file(facts.mcp), !facts.mcp_config_file.empty());
    if (!facts.mcp_config_file.empty()) {
      EXPECT_TRUE(std::filesystem::path(facts.mcp_config_file).is_relative());
    }
    if (facts.signs_in_plugins) {
      EXPECT_NE(facts.mcp, McpForm::none);
    }

    EXPECT_EQ(facts.model_listing != ModelListing::none, caps.model_discovery == ModelDiscovery::native);
    EXPECT_EQ(facts.model_listing == ModelListing::probe, facts.model_probe != ModelProbeForm::none);
    EXPECT_EQ(facts.model_probe != ModelProbeForm::none, !facts.model_probe_arguments.empty());
    EXPECT_EQ(lists_a_table(facts.model_listing), facts.model_table != ModelTable::none);

    // An isolated run copies the sign-in out of the agent's folder and keeps
    // the program from updating itself; the session database lives there too.
    const auto& data = facts.data;
    if (facts.run_preparation == RunPreparation::isolated_opencode) {
      EXPECT_FALSE(data.sign_in_file.empty());
      EXPECT_FALSE(data.sign_in_variable.empty());
      EXPECT_FALSE(data.update_switch.empty());
    }
    if (facts.run_preparation == RunPreparation::isolated_opencode ||
        row.terminal.session_store == SessionStore::opencode_database) {
      EXPECT_FALSE(data.folder.empty());
    }
    for (const auto name : {data.folder, data.sign_in_file}) {
      EXPECT_EQ(std::filesystem::path(name).filename(), name) << "a single name in the data folder";
    }
  }
}

}  // namespace
}  // namespace brindlemoor::agents
