#include "thread_runtime/per_turn/agent_program_resolution.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixtures/temp_dir.hpp"

namespace brindlemoor::thread_runtime {
namespace {

namespace fs = std::filesystem;
using enum ThreadAgentLaunchFailure;

// Files are made without the execute permission unless asked for, so only
// their names and places decide.
fs::path make_file(const fs::path& path, bool executable = false) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
  fs::permissions(path, executable ? fs::perms::owner_all : (fs::perms::owner_read | fs::perms::owner_write));
  return path;
}

class ResolutionTest : public ::testing::Test {
 protected:
  fs::path root() const { return dir_.path(); }
  testing::TempDir dir_;
};

TEST_F(ResolutionTest, ShimReachesNodeAboveThroughParentStepWithItsEntryScript) {
  const auto shim = make_file(root() / "bin" / "droid.cmd");
  make_file(root() / "node");
  const auto script = make_file(root() / "bin" / "node_modules" / "droid" / "bin" / "droid");
  auto launch = resolve_thread_agent_launch(ThreadAgentKind::droid, shim, std::nullopt);
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->program, root() / "bin" / ".." / "node");
  EXPECT_EQ(launch->leading_arguments, std::vector<fs::path>{script});

  fs::remove(script);
  EXPECT_EQ(resolve_thread_agent_launch(ThreadAgentKind::droid, shim, std::nullopt).error(), runtime_missing);
}

TEST_F(ResolutionTest, InterpreterIsFoundOnSearchPathAfterTheFoldersBesideTheProgram) {
  const auto shim = make_file(root() / "bin" / "omp.cmd");
  make_file(root() / "bin" / "node");  // never used for omp
  make_file(root() / "bin" / "node_modules" / "@oh-my-pi" / "pi-coding-agent" / "dist" / "cli.js");
  EXPECT_EQ(resolve_thread_agent_launch(ThreadAgentKind::omp, shim, std::nullopt).error(), runtime_missing);
  const auto bun = make_file(root() / "tools" / "bun", true);
  const std::string search = "relative:" + (root() / "tools").string();
  auto launch = resolve_thread_agent_launch(ThreadAgentKind::omp, shim, search);
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->program, bun);
}

TEST_F(ResolutionTest, ShimGateAndDirectStarts) {
  make_file(root() / "node");
  make_file(root() / "node_modules" / "@kilocode" / "cli" / "bin" / "kilo");
  make_file(root() / "node_modules" / "droid" / "bin" / "droid");
  struct Case {
    ThreadAgentKind kind;
    std::string name;
    bool executable;
    std::expected<bool, ThreadAgentLaunchFailure> direct;  // true: the program itself; false: node
  };
  const std::vector<Case> cases{
      {ThreadAgentKind::kilo, "foo.cmd", false, std::unexpected(not_launchable)},
      {ThreadAgentKind::kilo, "KILO.CMD", false, false},
      {ThreadAgentKind::grok, "grok.cmd", false, std::unexpected(not_launchable)},
      {ThreadAgentKind::grok, "grok", false, true},
      {ThreadAgentKind::droid, "droid.exe", false, true},
      {ThreadAgentKind::droid, "droid", true, true},  // an npm link to a "#!" script
      {ThreadAgentKind::droid, "droid", false, false},
      {ThreadAgentKind::droid, "droid.js", true, std::unexpected(not_launchable)},
      {ThreadAgentKind::droid, "missing.exe", false, std::unexpected(not_launchable)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path program = root() / c.name;
    if (c.name != "missing.exe") make_file(program, c.executable);
    auto launch = resolve_thread_agent_launch(c.kind, program, std::nullopt);
    if (!c.direct) {
      ASSERT_FALSE(launch);
      EXPECT_EQ(launch.error(), c.direct.error());
    } else {
      ASSERT_TRUE(launch);
      EXPECT_EQ(launch->program, *c.direct ? program : root() / "node");
      EXPECT_EQ(launch->leading_arguments.empty(), *c.direct);
    }
    fs::remove(program);
  }
  fs::create_directories(root() / "folder.exe");
  EXPECT_FALSE(is_directly_launchable_program(root() / "folder.exe"));
  EXPECT_FALSE(is_directly_launchable_program(""));
}

TEST_F(ResolutionTest, CursorTriesVersionFoldersInByteOrderFromTheGreatest) {
  const auto program = make_file(root() / "cursor-agent.exe");
  for (const std::string version : {"2025.9.1", "2025.10.1"}) {
    make_file(root() / "versions" / version / "node");
    make_file(root() / "versions" / version / "index.js");
  }
  make_file(root() / "versions" / "2026.1.1" / "node");  // no index.js: skipped
  auto launch = resolve_thread_agent_launch(ThreadAgentKind::cursor, program, std::nullopt);
  ASSERT_TRUE(launch);
  EXPECT_EQ(launch->program, root() / "versions" / "2025.9.1" / "node");
  EXPECT_EQ(launch->leading_arguments, std::vector<fs::path>{root() / "versions" / "2025.9.1" / "index.js"});

  fs::remove_all(root() / "versions");
  EXPECT_EQ(resolve_thread_agent_launch(ThreadAgentKind::cursor, program, std::nullopt)->program, program);
  const auto shim = make_file(root() / "cursor-agent.cmd");
  EXPECT_EQ(resolve_thread_agent_launch(ThreadAgentKind::cursor, shim, std::nullopt).error(), not_launchable);
}

TEST(SingleLineLaunchText, AcceptsUpToTheMaximumWithoutLineBreaks) {
  EXPECT_TRUE(check_single_line_launch_text(std::nullopt, 4));
  EXPECT_TRUE(check_single_line_launch_text("abcd", 4));
  EXPECT_FALSE(check_single_line_launch_text("abcde", 4));
  EXPECT_FALSE(check_single_line_launch_text("", 4));
  EXPECT_FALSE(check_single_line_launch_text("a\nb", 4));
  EXPECT_FALSE(check_single_line_launch_text("a\rb", 4));
  EXPECT_FALSE(check_single_line_launch_text(std::string_view("a\0b", 3), 4));
}

}  // namespace
}  // namespace brindlemoor::thread_runtime
