#include "app/startup/desktop_application.hpp"

#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"

#include <filesystem>

#include <gtest/gtest.h>

namespace brindlemoor::app {
namespace {

using std::filesystem::perms;

TEST(DataFolder, AChosenFolderIsMadeForItsOwnerAloneAndAnExistingOneOpenToOthersIsClosed) {
  testing::TempDir root;
  const auto made = root / "new";
  {
    testing::ScopedEnvironment chosen("BRINDLEMOOR_DATA_DIR", made.string());
    ASSERT_TRUE(prepare_private_data_folder());
  }
  EXPECT_EQ(std::filesystem::status(made).permissions(), perms::owner_all);

  const auto open = root / "open";
  std::filesystem::create_directory(open);
  std::filesystem::permissions(
      open, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec);
  {
    testing::ScopedEnvironment chosen("BRINDLEMOOR_DATA_DIR", open.string());
    ASSERT_TRUE(prepare_private_data_folder());
  }
  EXPECT_EQ(std::filesystem::status(open).permissions(), perms::owner_all);
}

// A second program on a folder in use leaves it exactly as it was: not
// even the folder's mode is narrowed, and the holder's note stays.
TEST(DataFolder, AFolderInUseIsLeftAsItIsAndItsHolderIsNamed) {
  testing::TempDir root;
  const auto folder = root / "held";
  testing::ScopedEnvironment chosen("BRINDLEMOOR_DATA_DIR", folder.string());
  auto first = prepare_private_data_folder();
  ASSERT_TRUE(first) << first.error();
  first->describe("http://127.0.0.1:4567/");
  const auto open = perms::owner_all | perms::group_read | perms::group_exec;
  std::filesystem::permissions(folder, open);

  const auto second = prepare_private_data_folder();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Brindlemoor is already running on the data folder " + folder.string() + " (pid " +
                                std::to_string(::getpid()) +
                                ", at http://127.0.0.1:4567/); this one leaves it as it is and exits.");
  EXPECT_EQ(std::filesystem::status(folder).permissions(), open);
}

}  // namespace
}  // namespace brindlemoor::app
