#include "thread_runtime/services/isolated_runtime.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixtures/temp_dir.hpp"
#include "support/random/uuid.hpp"
#include "thread_runtime/codex/codex_messages.hpp"
#include "thread_runtime/services/browser_bridge.hpp"

namespace brindlemoor::thread_runtime {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

class IsolatedRuntimeTest : public ::testing::Test {
 protected:
  fs::path worktree(const std::string& thread, const std::string& agent) {
    auto path = data() / "worktrees" / "ws" / thread / agent;
    fs::create_directories(path);
    return path;
  }
  fs::path data() const { return fs::canonical(dir_.path()); }
  testing::TempDir dir_;
  std::string thread_ = support::new_uuid_text();
};

TEST_F(IsolatedRuntimeTest, PreparesOnceAndFindsTheSameFoldersAgain) {
  const auto tree = worktree(thread_, "claude");
  auto first = prepare_isolated_thread_runtime(data(), "ws", thread_, "claude", tree);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->runtime_folder, tree.parent_path() / "runtime");
  EXPECT_EQ(first->environment.size(), 14U);
  EXPECT_EQ(first->environment.at("TMPDIR"), (tree.parent_path() / "runtime" / "tmp").string());
  EXPECT_EQ(first->environment.at("pnpm_config_cache_dir"), (tree.parent_path() / "runtime" / "pnpm-cache").string());
  auto second = prepare_isolated_thread_runtime(data(), "ws", thread_, "claude", tree);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->environment, first->environment);
}

TEST_F(IsolatedRuntimeTest, RefusesWhatIsNotTheThreadsOwnTree) {
  const std::string version_one = "00000000-0000-1000-8000-000000000001";
  EXPECT_FALSE(prepare_isolated_thread_runtime(data(), "ws", version_one, "claude", worktree(version_one, "claude")));
  EXPECT_FALSE(prepare_isolated_thread_runtime(data(), "ws", thread_, "aider", worktree(thread_, "aider")));
  EXPECT_FALSE(prepare_isolated_thread_runtime(data(), "other", thread_, "codex", worktree(thread_, "codex")));
  EXPECT_FALSE(prepare_isolated_thread_runtime("relative", "ws", thread_, "codex", worktree(thread_, "codex")));
  // The four per-turn agents the listed identifiers left out are served too.
  for (const std::string agent : {"omp", "command-code", "pi", "kilo"}) {
    const std::string thread = support::new_uuid_text();
    EXPECT_TRUE(prepare_isolated_thread_runtime(data(), "ws", thread, agent, worktree(thread, agent))) << agent;
  }
}

TEST_F(IsolatedRuntimeTest, GitMetadataFollowsARelativeGitdirAndChecksTheBranch) {
  const auto tree = worktree(thread_, "codex");
  const auto common = data() / "repo" / ".git";
  const std::string branch = "brindlemoor/abc/codex";
  for (const auto* folder : {"objects", "refs/heads/brindlemoor/abc", "logs/refs/heads/brindlemoor/abc"}) {
    fs::create_directories(common / folder);
  }
  write(common / "worktrees" / "codex" / "commondir", "../..\n");
  write(common / "worktrees" / "codex" / "HEAD", "ref: refs/heads/" + branch + "\n");
  write(tree / ".git", "gitdir: " + fs::relative(common / "worktrees" / "codex", tree).string() + "\n");

  auto roots = check_codex_git_metadata(branch, tree);
  ASSERT_TRUE(roots);
  EXPECT_EQ(*roots, (std::vector<fs::path>{common / "worktrees" / "codex", common / "objects",
                                           common / "refs" / "heads" / "brindlemoor" / "abc",
                                           common / "logs" / "refs" / "heads" / "brindlemoor" / "abc"}));
  for (const std::string refused : {"brindlemoor", "brindlemoor/a.b/codex", "brindlemoor//codex", "other/abc/codex"}) {
    EXPECT_FALSE(check_codex_git_metadata(refused, tree)) << refused;
  }
  write(common / "worktrees" / "codex" / "HEAD", "0123456789abcdef0123456789abcdef01234567\n");
  EXPECT_FALSE(check_codex_git_metadata(branch, tree));
}

TEST(CodexMessages, DecisionsAndReadOnlyTurns) {
  const std::vector<std::pair<std::string, std::string>> decisions{{"accept", "accept"},
                                                                   {"cancelled", "decline"},
                                                                   {"reject", "decline"},
                                                                   {"canceled", "decline"},
                                                                   {"cancel", "decline"},
                                                                   {"accept-for-session", "acceptForSession"},
                                                                   {"acceptForSession", "acceptForSession"},
                                                                   {"Decline", "Decline"},
                                                                   {"later", "later"}};
  for (const auto& [given, sent] : decisions) EXPECT_EQ(codex_approval_decision(given), sent) << given;

  CodexTurnSettings settings;
  settings.worktree = "/w/tree";
  settings.extra_writable_roots = {"/w/tree", "/w/git"};
  settings.configuration = json::object();
  apply_permission_mode(settings, true);
  const json turn = codex_start_turn(3, "s", "hi", settings);
  EXPECT_EQ(turn["params"]["sandboxPolicy"]["writableRoots"], json({"/w/tree", "/w/git"}));
  const json read_only = codex_start_turn(4, "s", "hi", read_only_settings(settings));
  EXPECT_EQ(read_only["params"]["sandboxPolicy"], (json{{"type", "readOnly"}}));
  EXPECT_EQ(read_only["params"]["approvalPolicy"], "never");
  EXPECT_EQ(codex_approval_policy_text(2), "on-request");
}

TEST(BrowserBridge, EveryPlugInServerOfAThreadApprovesItsTools) {
  agents::PluginMcpServer remote;
  remote.name = "docs";
  remote.transport = "http";
  remote.url = "https://docs.example/mcp";
  agents::PluginMcpServer local;
  local.name = "files";
  local.transport = "stdio";
  local.args = {"--stdio"};
  local.command = "/usr/bin/files-mcp";
  local.bearer_token_env_var = "FILES_TOKEN";
  local.bearer_token = "secret";
  local.approve_tools = true;
  agents::McpServerEntry bridge{"/opt/bm/brindlemoor",
                                "/data/browser-broker.json",
                                support::new_uuid_text(),
                                "/data/worktrees/ws/t/codex",
                                {remote, local}};
  CodexTurnSettings settings;
  settings.worktree = bridge.root;
  ASSERT_TRUE(build_thread_browser_mcp_entry(settings, bridge));
  json servers = (*settings.configuration)["mcp_servers"];
  servers.erase("brindlemoor_browser");
  EXPECT_EQ(servers.dump(),
            R"({"docs":{"default_tools_approval_mode":"approve","url":"https://docs.example/mcp"},)"
            R"("files":{"args":["--stdio"],"bearer_token_env_var":"FILES_TOKEN","command":"/usr/bin/files-mcp",)"
            R"("default_tools_approval_mode":"approve"}})");
}

TEST(BrowserBridge, ConfigurationNamesTheBrowserServerForTheThreadsWorktree) {
  const std::string thread = support::new_uuid_text();
  agents::McpServerEntry bridge{
      "/opt/bm/brindlemoor", "/data/browser-broker.json", thread, "/data/worktrees/ws/t/codex", {}};
  CodexTurnSettings settings;
  settings.worktree = "/data/worktrees/ws/t/codex";
  ASSERT_TRUE(build_thread_browser_mcp_entry(settings, bridge));
  const json& server = (*settings.configuration)["mcp_servers"]["brindlemoor_browser"];
  EXPECT_EQ(server["command"], "/opt/bm/brindlemoor");
  EXPECT_EQ(server["args"], json({"--brindlemoor-browser-mcp"}));
  EXPECT_EQ(server["env"]["BRINDLEMOOR_BROWSER_SESSION"], thread);
  EXPECT_EQ(server["env"]["BRINDLEMOOR_BROWSER_STATE_FILE"], "/data/browser-broker.json");
  EXPECT_EQ(server["startup_timeout_sec"], 15);
  EXPECT_EQ(server["required"], true);
  EXPECT_TRUE(codex_start_thread(2, settings)["params"].contains("config"));

  auto unsafe = bridge;
  unsafe.browser_state_file = "/data/../browser-broker.json";
  EXPECT_FALSE(build_thread_browser_mcp_entry(settings, unsafe));
  auto elsewhere = bridge;
  elsewhere.root = "/data/worktrees/ws/t/other";
  EXPECT_FALSE(build_thread_browser_mcp_entry(settings, elsewhere));

  auto crowded = bridge;
  for (int i = 0; i < 200; ++i) {
    crowded.plugin_servers.push_back({"server_" + std::to_string(i),
                                      "stdio",
                                      {std::string(200, 'a')},
                                      "/bin/tool",
                                      std::nullopt,
                                      std::nullopt,
                                      std::nullopt,
                                      false});
  }
  EXPECT_FALSE(build_thread_browser_mcp_entry(settings, crowded));
}

}  // namespace
}  // namespace brindlemoor::thread_runtime
