#include "agents/launch/launch_environment.hpp"

#include <gtest/gtest.h>

#include "agents/launch/launch_text.hpp"
#include "platform/process_test_support.hpp"

namespace brindlemoor::agents {
namespace {

using namespace std::string_literals;

TEST(LaunchTextTest, RulesForTextsArgumentsAndInterpreters) {
  EXPECT_TRUE(has_forbidden_text_characters(""));
  EXPECT_TRUE(text_has_no_nul(""));
  for (const auto& bad : {"a\0b"s, "a\rb"s, "a\nb"s}) {
    EXPECT_TRUE(has_forbidden_text_characters(bad));
    EXPECT_EQ(bytes_have_forbidden_characters(bad), bad[1]);
    EXPECT_FALSE(validate_launch_text(bad, false));
  }
  EXPECT_FALSE(text_has_no_nul("a\0b"s));
  EXPECT_TRUE(text_has_no_nul("a\nb"));
  EXPECT_EQ(bytes_have_forbidden_characters(""), std::nullopt);
  EXPECT_TRUE(validate_launch_text("run --x=1 C:/a b", true));
  for (char c : std::string("&|<>^()%!\"'`")) {
    EXPECT_TRUE(validate_launch_text("a"s + c, false)) << c;
    EXPECT_FALSE(validate_launch_text("a"s + c, true)) << c;
  }
  EXPECT_FALSE(has_argument_unsafe_for_interpreter(std::vector<std::string>{"exec", "--json"}));
  EXPECT_TRUE(has_argument_unsafe_for_interpreter(std::vector<std::string>{"exec", ""}));
  EXPECT_TRUE(has_argument_unsafe_for_interpreter(std::vector<std::string>{"a|b"}));
}

TEST(LaunchEnvironmentTest, KeepsOnlyValidEntriesAndDropsTheClaudeChildSession) {
  const std::map<std::string, std::string> variables{
      {"", "x"},          {"=C:", "C:\\"}, {"A=B", "1"}, {"EMPTY", ""}, {"HOME", "/home/u"}, {"MULTI", "a\nb"},
      {"NUL", "a\0b"s},   {"CLAUDE_CODE_CHILD_SESSION", "1"}};
  auto kept = build_launch_environment(variables);
  EXPECT_EQ(kept, (std::map<std::string, std::string>{{"CLAUDE_CODE_CHILD_SESSION", "1"}, {"EMPTY", ""},
                                                       {"HOME", "/home/u"}}));
  EXPECT_EQ(remove_claude_child_session_env(kept), "1");
  EXPECT_EQ(remove_claude_child_session_env(kept), std::nullopt);
  EXPECT_FALSE(kept.contains("CLAUDE_CODE_CHILD_SESSION"));
  EXPECT_TRUE(is_valid_environment_entry("X", ""));
  EXPECT_FALSE(is_valid_environment_entry("", "x"));
}

TEST(LaunchEnvironmentTest, CapturesTheAbsolutePathFoldersAndEveryVariable) {
  testing::ScopedEnvironment path("PATH", "/usr/bin::relative:/bin");
  testing::ScopedEnvironment marker("BM_CAPTURE_MARK", "yes");
  const auto captured = capture_launch_environment();
  EXPECT_EQ(captured.path_directories, (std::vector<std::filesystem::path>{"/usr/bin", "/bin"}));
  EXPECT_FALSE(captured.command_interpreter);
  EXPECT_EQ(captured.variables.at("BM_CAPTURE_MARK"), "yes");
  testing::ScopedEnvironment no_path("PATH", std::nullopt);
  EXPECT_TRUE(capture_launch_environment().path_directories.empty());
}

}  // namespace
}  // namespace brindlemoor::agents
