#include "app/desktop_application.hpp"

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

}  // namespace
}  // namespace brindlemoor::app
