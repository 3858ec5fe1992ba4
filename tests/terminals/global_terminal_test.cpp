#include "terminals/sessions/global_terminal.hpp"

#include "saved_terminals_test_support.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace brindlemoor::terminals {
namespace {

using nlohmann::json;
using Kind = workspaces::TerminalProfileKind;

class GlobalTerminal : public testing::SavedTerminals {
 protected:
  void SetUp() override {
    SavedTerminals::SetUp();
    program("goose", "printf 'goose %s\\r\\n' \"$*\"; read line");
  }

  testing::Reply start(const std::string& cwd, const std::string& profile) {
    return call("phase_six_start_global_terminal", {{"cwd", cwd}, {"profileId", profile}});
  }

  std::vector<std::string> global_ids() { return terminal_ids_of("global-terminal"); }

  // The folder written with as many separators as make it `bytes` long.
  std::string padded_folder(std::size_t bytes) const {
    const auto text = folder().string();
    return text + std::string(bytes - text.size(), '/');
  }
};

TEST_F(GlobalTerminal, StartsTheProfileInTheFolderAndASecondStartReplacesIt) {
  auto reply = start(folder().string(), "goose");
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  EXPECT_TRUE(reply.value().contains("workspaces"));
  const auto ids = global_ids();
  ASSERT_EQ(ids.size(), 1U);
  const auto started = snapshot_terminal_session(*registry, ids[0]);
  EXPECT_EQ(started->name, "Goose");
  EXPECT_EQ(started->kind, "goose");
  EXPECT_EQ(started->profile_id, "goose");
  EXPECT_TRUE(support::parse_uuid(started->tab_id));
  wait_for_text(ids[0], "goose session");

  auto again = start(padded_folder(max_global_terminal_folder_bytes), "goose");
  ASSERT_TRUE(again.answer.ok) << again.answer.json;
  const auto replaced = global_ids();
  ASSERT_EQ(replaced.size(), 1U);
  EXPECT_NE(replaced[0], ids[0]);
}

TEST_F(GlobalTerminal, ABadRequestLeavesTheRunningGlobalTerminalRunning) {
  ASSERT_TRUE(start(folder().string(), "goose").answer.ok);
  const auto running = global_ids();
  const auto file = folder() / "notes.txt";
  std::ofstream(file) << "not a folder";

  const struct {
    const char* what;
    std::string cwd;
    std::string profile;
  } cases[] = {
      {"a file", file.string(), "goose"},
      {"a missing folder", (folder() / "missing").string(), "goose"},
      {"4,097 bytes", padded_folder(max_global_terminal_folder_bytes + 1), "goose"},
      {"a line feed", folder().string() + "\n", "goose"},
      {"no profile", folder().string(), ""},
      {"a profile of 121 bytes", folder().string(), std::string(121, 'a')},
      {"the custom kind", folder().string(), "custom"},
      {"deepseek", folder().string(), "deepseek"},
      {"another letter case", folder().string(), "PowerShell"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(start(c.cwd, c.profile).value(), testing::invalid_request) << c.what;
  }
  EXPECT_EQ(global_ids(), running);
  EXPECT_TRUE(is_live_status(snapshot_terminal_session(*registry, running[0])->status));
}

TEST_F(GlobalTerminal, AProfileTheLaunchRefusesStopsTheRunningOneFirst) {
  ASSERT_TRUE(start(folder().string(), "goose").answer.ok);
  EXPECT_EQ(start(folder().string(), "gemini").value(), testing::invalid_request);
  EXPECT_TRUE(global_ids().empty());
}

TEST(GlobalTerminalProfiles, KnowEachIdExactly) {
  const struct {
    const char* id;
    std::optional<Kind> kind;
    const char* name;
  } cases[] = {
      {"powershell", Kind::powershell, "PowerShell"},
      {"cmd", Kind::cmd, "Command Prompt"},
      {"git-bash", Kind::git_bash, "Git Bash"},
      {"copilot", Kind::copilot, "GitHub Copilot CLI"},
      {"cursor", Kind::cursor, "Cursor Agent"},
      {"cursor-agent", Kind::cursor, "Cursor Agent"},
      {"agy", Kind::antigravity, "Antigravity"},
      {"command-code", Kind::command_code, "Command Code"},
      {"kilo", Kind::kilo, "Kilo Code"},
      {"custom", std::nullopt, ""},
      {"deepseek", std::nullopt, ""},
      {"Goose", std::nullopt, ""},
      {" goose", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto profile = parse_terminal_profile_id(c.id);
    ASSERT_EQ(profile.has_value(), c.kind.has_value()) << c.id;
    if (!profile) continue;
    EXPECT_EQ(profile->kind, *c.kind) << c.id;
    EXPECT_EQ(profile->display_name, c.name) << c.id;
  }
}

}  // namespace
}  // namespace brindlemoor::terminals
