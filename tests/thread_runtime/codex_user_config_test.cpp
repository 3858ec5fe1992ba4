#include "thread_runtime/codex/codex_user_config.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::thread_runtime {
namespace {

struct DefinitionCase {
  const char* what;
  const char* toml;
  bool defines_browser;
};

TEST(CodexUserConfig, AServerIsDefinedByAnyTomlFormThatReachesItsTable) {
  const DefinitionCase cases[] = {
      {"table header", "[mcp_servers.browser]\ncommand = \"b\"\n", true},
      {"table below it", "[mcp_servers.browser.env]\nKEY = \"v\"\n", true},
      {"quoted key", "[mcp_servers.\"browser\"]\ncommand = 'b'\n", true},
      {"dotted key", "mcp_servers.browser.command = \"b\"\n", true},
      {"dotted key under a table", "[mcp_servers]\nbrowser.command = \"b\"\n", true},
      {"inline table", "mcp_servers = { browser = { command = \"b\" } }\n", true},
      {"after multi-line strings and arrays",
       "notes = \"\"\"\n[mcp_servers.other]\n\"\"\"\nlist = [\n 1,\n 2,\n]\n[mcp_servers.browser]\n", true},
      {"another server only", "[mcp_servers.other]\ncommand = \"o\"\n", false},
      {"name only inside a string", "title = \"[mcp_servers.browser]\"\n", false},
      {"name as a value", "[mcp_servers]\nother = \"browser\"\n", false},
      {"mcp_servers not a table", "mcp_servers = 3\n", false},
      {"not TOML", "[mcp_servers.browser\ncommand = \n", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codex_config_defines_mcp_server(c.toml, "browser"), c.defines_browser) << c.what;
  }
}

TEST(CodexUserConfig, TheFileIsInCodexHomeElseInTheHomeFolder) {
  EXPECT_EQ(codex_user_config_file("/c", "/h"), std::filesystem::path("/c/config.toml"));
  EXPECT_EQ(codex_user_config_file("", "/h"), std::filesystem::path("/h/.codex/config.toml"));
  EXPECT_EQ(codex_user_config_file(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_FALSE(codex_config_file_defines_mcp_server("/nonexistent/config.toml", "browser"));
}

}  // namespace
}  // namespace brindlemoor::thread_runtime
