#include "agents/manifest/agent_manifest.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>


namespace brindlemoor::agents {
namespace {

std::vector<AgentKind> all_kinds() {
  std::vector<AgentKind> kinds;
  for (std::size_t index = 0; index < agent_kind_identifiers.size(); ++index) {
    kinds.push_back(static_cast<AgentKind>(index));
  }
  return kinds;
}

TEST(AgentManifestTest, ReadsOnlyExactIdentifiersAndNamesAllEighteenWhenRefusing) {
  for (const auto kind : all_kinds()) {
    EXPECT_EQ(visit_agent_kind_variant(agent_kind_id(kind)), kind);
    EXPECT_EQ(agent_kind_cli_id(kind), nlohmann::json(agent_kind_id(kind)));
  }
  for (const char* text : {"Codex", " codex", "codex ", "", "cursor-agent", "agy"}) {
    const auto read = visit_agent_kind_variant(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error(), fmt::format("unknown variant `{}`, expected one of `codex`, `claude`, `opencode`, "
                                        "`gemini`, `copilot`, `aider`, `goose`, `cline`, `amp`, `cursor`, `droid`, "
                                        "`deepseek`, `grok`, `antigravity`, `omp`, `command-code`, `pi`, `kilo`",
                                        text));
  }
}

TEST(AgentManifestTest, FindsAKindByItsIdentifierExactlyOrIgnoringCase) {
  const struct {
    std::string_view text;
    std::optional<AgentKind> exact, ignoring_case;
  } cases[] = {
      {"codex", AgentKind::Codex, AgentKind::Codex},
      {"CoDeX", std::nullopt, AgentKind::Codex},
      {"Command-Code", std::nullopt, AgentKind::CommandCode},
      {"codex ", std::nullopt, std::nullopt},
      {"cod", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"powershell", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_agent_kind(c.text), c.exact) << c.text;
    EXPECT_EQ(find_agent_kind_ignoring_case(c.text), c.ignoring_case) << c.text;
  }
}

TEST(AgentManifestTest, LabelsAreTheEnumeratorNames) {
  EXPECT_EQ(agent_kind_label(AgentKind::GrokBuild), "GrokBuild");
  EXPECT_EQ(agent_kind_label(AgentKind::DeepseekHarness), "DeepseekHarness");
  EXPECT_EQ(agent_kind_label(AgentKind::CommandCode), "CommandCode");
  EXPECT_EQ(agent_kind_label(AgentKind::Kilo), "Kilo");
}

TEST(AgentManifestTest, ListsFifteenRowsInCatalogueOrderAndEveryKindResolves) {
  std::vector<std::string_view> ids;
  for (const auto& row : agent_adapter_manifest()) {
    ids.push_back(row.id);
    EXPECT_EQ(row.id, agent_kind_id(row.kind));
    EXPECT_EQ(&agent_adapter_manifest_entry(row.kind), &row);
  }
  EXPECT_EQ(ids, (std::vector<std::string_view>{"codex", "claude", "opencode", "copilot", "goose", "cline", "amp",
                                                "cursor", "droid", "grok", "antigravity", "omp", "command-code", "pi",
                                                "kilo"}));
  for (const auto kind : all_kinds()) EXPECT_FALSE(agent_adapter_manifest_entry(kind).display_name.empty());
}

TEST(AgentManifestTest, GeminiAiderAndDeepseekShareTheUnsupportedRow) {
  for (const auto kind : {AgentKind::Gemini, AgentKind::Aider, AgentKind::DeepseekHarness}) {
    const auto& row = agent_adapter_manifest_entry(kind);
    EXPECT_EQ(row.display_name, "Unsupported CLI");
    EXPECT_TRUE(row.program_name.empty());
    EXPECT_TRUE(row.id.empty());
    EXPECT_EQ(row.support_level, SupportLevel::experimental);
    EXPECT_EQ(row.approval_bypass, ApprovalBypassStyle::unsupported);
    const auto caps = agent_adapter_capabilities(kind);
    EXPECT_FALSE(caps.task || caps.thread || caps.routine || caps.swarm || caps.skills || caps.plugins);
    EXPECT_EQ(caps.output, OutputForm::text);
  }
}

TEST(AgentManifestTest, ProgramNamesHelpProbesAndSupportLevels) {
  const auto& cursor = agent_adapter_manifest_entry(AgentKind::Cursor);
  EXPECT_EQ(cursor.program_name, "cursor-agent");
  EXPECT_EQ(cursor.id, "cursor");
  EXPECT_EQ(agent_adapter_manifest_entry(AgentKind::Antigravity).program_name, "agy");
  const auto& codex = agent_adapter_manifest_entry(AgentKind::Codex);
  EXPECT_EQ(std::vector<std::string_view>(codex.help_probe_arguments.begin(), codex.help_probe_arguments.end()),
            (std::vector<std::string_view>{"exec", "--help"}));
  const auto& droid = agent_adapter_manifest_entry(AgentKind::Droid);
  EXPECT_EQ(droid.required_interface_entries.size(), 8U);
  EXPECT_EQ(droid.required_interface_entries.back(), "--reasoning-effort");
  EXPECT_EQ(agent_adapter_manifest_entry(AgentKind::Kilo).support_level, SupportLevel::conditional);
  EXPECT_EQ(agent_adapter_manifest_entry(AgentKind::Goose).approval_bypass, ApprovalBypassStyle::none);
  EXPECT_EQ(agent_adapter_manifest_entry(AgentKind::Pi).approval_bypass, ApprovalBypassStyle::none);
}

TEST(AgentManifestTest, ReadOnlyBelongsToFourAgents) {
  std::vector<std::string_view> read_only;
  for (const auto& row : agent_adapter_manifest()) {
    if (agent_adapter_capabilities(row.kind).read_only) read_only.push_back(row.id);
  }
  EXPECT_EQ(read_only, (std::vector<std::string_view>{"codex", "claude", "cline", "antigravity"}));
}

TEST(AgentManifestTest, WritesCapabilitiesWithFifteenKeysInOrder) {
  EXPECT_EQ(write_agent_capabilities(agent_adapter_capabilities(AgentKind::Amp)).dump(),
            R"({"authentication":"cli-managed","cancellation":true,"effortSelection":false,"modelSelection":false,)"
            R"("needsInput":"heuristic","output":"structured","plugins":true,"readOnly":false,"skills":true,)"
            R"("swarm":true,"task":true,"thread":false,"routine":false,"continuation":"context-replay",)"
            R"("modelDiscovery":"unsupported"})");
  const auto copilot = write_agent_capabilities(agent_adapter_capabilities(AgentKind::Copilot));
  EXPECT_EQ(copilot["output"], "text");
  EXPECT_EQ(copilot["effortSelection"], false);
  const auto codex = write_agent_capabilities(agent_adapter_capabilities(AgentKind::Codex));
  EXPECT_EQ(codex["authentication"], "inspectable");
  EXPECT_EQ(codex["modelDiscovery"], "native");
  const auto cursor = write_agent_capabilities(agent_adapter_capabilities(AgentKind::Cursor));
  EXPECT_EQ(cursor["skills"], false);
  EXPECT_EQ(cursor["thread"], true);
}

}  // namespace
}  // namespace brindlemoor::agents
