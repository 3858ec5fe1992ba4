#include "capabilities/routines/background_runner.hpp"

#include <filesystem>
#include <fstream>

#include "capability_command_test_support.hpp"
#include "storage/tables/runtime_meta.hpp"

namespace brindlemoor::capabilities::test {
namespace {

constexpr std::string_view set_runner = "phase_twelve_set_background_runner";

class BackgroundRunner : public CapabilityCommandTest {
 protected:
  std::filesystem::path entry() const { return dir.path() / "config" / "autostart" / "brindlemoor.desktop"; }
  std::optional<std::string> stored() {
    auto value = storage::read_runtime_meta(db(), storage::meta_keys::background_runner_enabled);
    EXPECT_TRUE(value);
    return value ? *value : std::nullopt;
  }

  testing::ScopedEnvironment config{"XDG_CONFIG_HOME", (dir.path() / "config").string()};
};

TEST_F(BackgroundRunner, OnWritesTheEntryAndTheValueAndOffTakesBoth) {
  EXPECT_EQ(answer(set_runner, {{"enabled", true}})["backgroundRunnerEnabled"], true);
  EXPECT_NE(testing::read_whole_file(entry()).find(" \"--background\"\n"), std::string::npos);
  EXPECT_EQ(stored(), "true");
  EXPECT_TRUE(state->background_runner_enabled->load());

  EXPECT_EQ(answer(set_runner, {{"enabled", false}})["backgroundRunnerEnabled"], false);
  EXPECT_FALSE(std::filesystem::exists(entry()));
  EXPECT_EQ(stored(), "false");
  EXPECT_FALSE(state->background_runner_enabled->load());
}

TEST_F(BackgroundRunner, ABusyDatabaseUndoesTheEntryAndKeepsTheFlag) {
  {
    workspaces::test::HeldWriteLock held(db());
    EXPECT_EQ(failure(set_runner, {{"enabled", true}}), json("storage is busy"));
  }
  EXPECT_FALSE(std::filesystem::exists(entry()));
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_FALSE(state->background_runner_enabled->load());
}

TEST_F(BackgroundRunner, AnEntryThatCannotBeWrittenChangesNothing) {
  std::ofstream(dir.path() / "config") << "a file where the folder should be";
  EXPECT_EQ(failure(set_runner, {{"enabled", true}}), json(std::string(startup_add_failed)));
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_FALSE(state->background_runner_enabled->load());
}

}  // namespace
}  // namespace brindlemoor::capabilities::test
