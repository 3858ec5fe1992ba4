#include "platform/process/cli_process.hpp"

#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::platform {
namespace {

using testing::ScopedEnvironment;
using testing::TempDir;

TEST(CliProcess, WithoutTheClientOnThePathNothingStarts) {
  TempDir empty;
  std::filesystem::create_directory(empty / "gh");  // a folder of that name does not count
  ScopedEnvironment path("PATH", empty.path().string());
  EXPECT_EQ(resolve_program_on_path(), std::nullopt);
  EXPECT_EQ(run_captured_cli_process({"status"}, "/", 5, CancelFlag{}).error(), CliRunFailure::program_not_found);

  ScopedEnvironment no_path("PATH", std::nullopt);
  EXPECT_EQ(resolve_program_on_path(), std::nullopt);
}

TEST(CliProcess, ChecksArgumentsBeforeStarting) {
  TempDir dir;
  std::filesystem::create_directory(dir / "bin");
  testing::write_script(dir / "bin" / "gh", "touch \"$0.ran\"; printf '%s|' \"$@\"; [ \"$1\" != fail ]");
  ScopedEnvironment path("PATH", (dir / "bin").string() + ":" + std::getenv("PATH"));
  ASSERT_EQ(resolve_program_on_path(), dir / "bin" / "gh");

  struct Case {
    const char* label;
    std::vector<std::string> arguments;
  };
  const Case refused[] = {
      {"NUL byte", {std::string("a\0b", 3)}},
      {"one argument too long", {std::string(cli_max_argument_bytes + 1, 'x')}},
      {"all arguments too long together",
       {std::string(cli_max_argument_bytes, 'x'),
        std::string(cli_max_total_argument_bytes - cli_max_argument_bytes + 1, 'y')}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(run_captured_cli_process(c.arguments, dir.path(), 5, CancelFlag{}).error(),
              CliRunFailure::invalid_arguments);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "bin" / "gh.ran"));

  const auto ok =
      run_captured_cli_process({"repo", "view", std::string(cli_max_argument_bytes, 'z')}, dir.path(), 5, CancelFlag{});
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(ok->standard_output.starts_with("repo|view|zzz"));
  EXPECT_EQ(run_captured_cli_process({"fail"}, dir.path(), 5, CancelFlag{}).error(), CliRunFailure::failed);
}

TEST(CliProcess, KeepsAtMostTheCapOfEachStream) {
  TempDir dir;
  std::filesystem::create_directory(dir / "bin");
  testing::write_script(dir / "bin" / "gh",
                        "head -c 300000 /dev/zero | tr '\\0' o; head -c 300000 /dev/zero | tr '\\0' e >&2");
  ScopedEnvironment path("PATH", (dir / "bin").string() + ":" + std::getenv("PATH"));

  const auto capped = run_captured_cli_process({"pr", "create"}, dir.path(), 30, CancelFlag{}, {}, 262'144);
  ASSERT_TRUE(capped.has_value());
  EXPECT_EQ(capped->standard_output, std::string(262'144, 'o'));
  EXPECT_EQ(capped->standard_error, std::string(262'144, 'e'));
  EXPECT_TRUE(capped->truncated);

  const auto whole = run_captured_cli_process({"pr", "list"}, dir.path(), 30, CancelFlag{});
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->standard_output.size(), 300'000U);
  EXPECT_FALSE(whole->truncated);
}

}  // namespace
}  // namespace brindlemoor::platform
