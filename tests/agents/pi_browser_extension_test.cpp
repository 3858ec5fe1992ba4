#include "agents/mcp/pi_browser_extension.hpp"

#include "agents/agent_test_support.hpp"
#include "agents/mcp/workspace_mcp_files.hpp"
#include "fixtures/temp_dir.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace brindlemoor::agents {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path mcp_fixtures() {
  if (const char* fixtures = std::getenv("BM_FIXTURES")) return fs::path(fixtures) / "agents" / "mcp";
  return fs::path(__FILE__).parent_path().parent_path() / "fixtures" / "agents" / "mcp";
}

std::vector<json> run_lines(const std::string& command) {
  std::vector<json> lines;
  const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return lines;
  std::string text;
  char buffer[4096];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe.get())) text.append(buffer, got);
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(json::parse(text.substr(start, end - start)));
  }
  return lines;
}

// The module drives a real browser server process: here the fake one, with
// the harness standing in for pi.
TEST(PiBrowserModule, RegistersTheToolsAndSpeaksMcpToTheServer) {
  if (std::system("command -v node > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  testing::TempDir dir;
  auto entry = testing::test_entry(fs::canonical(dir.path()));
  entry.program_path = fs::canonical(mcp_fixtures() / "fake_browser_mcp");
  const auto written = write_agent_mcp_config_files(AgentKind::Pi, entry);
  ASSERT_TRUE(written);
  const std::string module = written->arguments.at(1);

  const auto lines = run_lines("node '" + (mcp_fixtures() / "pi_harness.mjs").string() + "' '" + module + "' 2>&1");
  ASSERT_EQ(lines.size(), 7U);
  EXPECT_EQ(lines[0].at("tools").size(), 12U);
  EXPECT_EQ(lines[0].at("label"), "Brindlemoor browser open external");
  EXPECT_EQ(lines[1].at("systemPrompt"), "Base prompt.\n\n" + std::string(browser_tools_instructions));

  const std::string expected_text = "--brindlemoor-browser-mcp " + entry.root.string() + " " +
                                    std::string(testing::test_session) + " {\"target\":\"current\"}";
  const json snapshot{{"content", json::array({{{"type", "text"}, {"text", expected_text}}})},
                      {"details", json::object()}};
  EXPECT_EQ(lines[2].at("result"), snapshot);
  EXPECT_EQ(lines[3].at("error"), "no such element");
  EXPECT_EQ(lines[4].at("error"), "console unavailable");
  EXPECT_EQ(lines[5].at("error"), "Brindlemoor browser returned invalid JSON");
  // A new server process takes over after the broken one.
  EXPECT_EQ(lines[6].at("result"), snapshot);
}

}  // namespace
}  // namespace brindlemoor::agents
