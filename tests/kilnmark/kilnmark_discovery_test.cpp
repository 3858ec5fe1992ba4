#include "kilnmark/kilnmark_discovery.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/temp_dir.hpp"
#include "git/git_test_support.hpp"

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

const ipc::CommandError invalid_request{"INVALID_ARGUMENT", "The agent request is invalid."};

class KilnmarkDiscoveryTest : public ::testing::Test {
 protected:
  // The worktree with `package_json` (none when empty), the named lock
  // files and, when asked, an installed node_modules folder.
  std::expected<std::vector<KilnmarkCheck>, ipc::CommandError> discover(const std::string& package_json,
                                                                        std::vector<std::string> locks = {},
                                                                        bool installed = false) {
    const fs::path worktree = dir / ("w" + std::to_string(++made));
    fs::create_directories(worktree);
    if (!package_json.empty()) write_file(worktree / "package.json", package_json);
    for (const auto& lock : locks) write_file(worktree / lock, "");
    if (installed) fs::create_directory(worktree / "node_modules");
    return collect_kilnmark_checks(worktree);
  }
  static std::vector<std::string> commands(const std::vector<KilnmarkCheck>& checks) {
    std::vector<std::string> found;
    for (const auto& check : checks) found.push_back(check.id + ": " + check.command);
    return found;
  }

  testing::TempDir dir;
  int made = 0;
};

TEST_F(KilnmarkDiscoveryTest, NothingToRunIsSaidInTwoWays) {
  EXPECT_EQ(discover("", {"package-lock.json", "pnpm-lock.yaml"}).error(),
            (ipc::CommandError{"NO_KILNMARK_CHECKS", "No supported project checks were discovered in this worktree."}));
  EXPECT_EQ(
      discover(R"({"scripts":{}})", {}, true).error(),
      (ipc::CommandError{"NO_KILNMARK_CHECKS", "No supported Kilnmark checks were discovered in this worktree."}));
  EXPECT_EQ(commands(discover(R"({"scripts":{}})").value()),
            (std::vector<std::string>{"dependencies: npm install --ignore-scripts --package-lock=false"}));
}

TEST_F(KilnmarkDiscoveryTest, TheLockFilesChooseThePackageManager) {
  const auto pnpm =
      discover(R"({"scripts":{"build":"b","format":"f","lint":"l"}})", {"pnpm-lock.yaml", "package-lock.json"});
  ASSERT_TRUE(pnpm);
  EXPECT_EQ(commands(*pnpm),
            (std::vector<std::string>{"dependencies: pnpm install --frozen-lockfile --prefer-offline --ignore-scripts",
                                      "lint: pnpm lint", "build: pnpm build"}));
  EXPECT_EQ((*pnpm)[0].label, "Prepare dependencies");
  EXPECT_EQ((*pnpm)[2].check_command.arguments, (std::vector<std::string>{"build"}));
  EXPECT_EQ((*pnpm)[2].script, "b");
  for (const auto& check : *pnpm) {
    EXPECT_TRUE(check.required);
    EXPECT_EQ(check.check_command.timeout_ms, 900'000U);
    EXPECT_EQ(check.command, check.check_command.display);
  }

  const std::string tests = R"({"scripts":{"test":"t","typecheck":"tc","check":"c"}})";
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"package-lock.json"},
       {"dependencies: npm ci --ignore-scripts", "check: npm run check", "typecheck: npm run typecheck",
        "test: npm run test"}},
      {{"yarn.lock", "bun.lockb"},
       {"dependencies: yarn install --frozen-lockfile --ignore-scripts", "check: yarn check",
        "typecheck: yarn typecheck", "test: yarn test"}},
      {{"bun.lockb"},
       {"dependencies: bun install --frozen-lockfile --ignore-scripts", "check: bun check", "typecheck: bun typecheck",
        "test: bun test"}},
  };
  for (const auto& [locks, expected] : cases) EXPECT_EQ(commands(discover(tests, locks).value()), expected);
  const auto npm = discover(tests, {}, true).value();
  EXPECT_EQ(npm.back().check_command.executable, "npm");
  EXPECT_EQ(npm.back().check_command.arguments, (std::vector<std::string>{"run", "test"}));
}

TEST_F(KilnmarkDiscoveryTest, ScriptsOfTheWrongFormAreRefused) {
  const std::string longest(16'384, 'x');
  EXPECT_TRUE(discover(R"({"scripts":{"test":")" + longest + R"("}})", {}, true));
  const std::string refused[] = {
      R"({"scripts":[]})",
      R"({"name":"no scripts"})",
      R"([1])",
      R"({"scripts":{"test":3}})",
      R"({"scripts":{"test":""}})",
      R"({"scripts":{"test":"a\nb"}})",
      R"({"scripts":{"lint":"a\tb"}})",
      R"({"scripts":{"test":")" + longest + R"(x"}})",
      R"({"scripts":)",
      "{\"scripts\":{\"test\":\"caf\xe9\"}}",
  };
  for (const auto& manifest : refused) {
    EXPECT_EQ(discover(manifest, {}, true).error(), invalid_request) << manifest.substr(0, 40);
  }
}

TEST_F(KilnmarkDiscoveryTest, PackageJsonMayHoldFourMebibytes) {
  const std::string head = R"({"scripts":{"test":"t"},"pad":")";
  const std::string tail = R"("})";
  const std::string largest = head + std::string(4'194'304 - head.size() - tail.size(), 'p') + tail;
  ASSERT_EQ(largest.size(), 4'194'304U);
  EXPECT_TRUE(discover(largest, {}, true));
  EXPECT_EQ(discover(head + std::string(4'194'305 - head.size() - tail.size(), 'p') + tail, {}, true).error(),
            invalid_request);
}

TEST(KilnmarkCommandTest, OnlySafeCommandsPass) {
  const CheckCommand good{"npm", {"run", "test"}, "npm run test", 900'000};
  EXPECT_TRUE(validate_check_command(good));
  EXPECT_TRUE(validate_check_command({"a_b-c.1", {}, "x", 3'600'000}));
  const std::pair<CheckCommand, std::string_view> refused[] = {
      {{"", {}, "x", 1}, "command executable is not a safe basename"},
      {{"bin/npm", {}, "x", 1}, "command executable is not a safe basename"},
      {{std::string(65, 'n'), {}, "x", 1}, "command executable is not a safe basename"},
      {{"npm", {""}, "x", 1}, "command arguments are empty, oversized, or contain control characters"},
      {{"npm", {std::string(129, 'a')}, "x", 1},
       "command arguments are empty, oversized, or contain control characters"},
      {{"npm", std::vector<std::string>(33, "a"), "x", 1},
       "command arguments are empty, oversized, or contain control characters"},
      {{"npm", {}, "a\x7f", 1}, "command display text is empty, oversized, or contains control characters"},
      {{"npm", {}, "x", 0}, "command timeout is outside the permitted range"},
      {{"npm", {}, "x", 3'600'001}, "command timeout is outside the permitted range"},
  };
  for (const auto& [command, message] : refused) EXPECT_EQ(validate_check_command(command).error(), message);
}

}  // namespace
}  // namespace brindlemoor::runs
