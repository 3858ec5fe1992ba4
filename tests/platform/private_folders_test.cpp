#include "platform/private_folders.hpp"

#include "fixtures/temp_dir.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace brindlemoor::platform {
namespace {

unsigned mode_of(const std::filesystem::path& path) {
  struct stat entry {};
  EXPECT_EQ(::stat(path.c_str(), &entry), 0) << path;
  return entry.st_mode & 07777;
}

TEST(PrivateFolders, MissingFoldersAreMadeForTheOwnerAloneAndPresentOnesKept) {
  testing::TempDir root;
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
  ASSERT_TRUE(create_private_folders(root / "a" / "b" / "c"));
  EXPECT_EQ(mode_of(root.path()), 0755U);
  for (const auto& made : {root / "a", root / "a" / "b", root / "a" / "b" / "c"})
    EXPECT_EQ(mode_of(made), 0700U) << made;
  ASSERT_TRUE(create_private_folders(root / "a" / "b"));

  { std::ofstream(root / "file") << "x"; }
  EXPECT_FALSE(create_private_folders(root / "file"));
  EXPECT_FALSE(create_private_folders(root / "file" / "below"));
}

TEST(PrivateFolders, AnOwnFolderOpenToOthersIsClosedButASharedOneIsNot) {
  testing::TempDir root;
  struct Case {
    const char* name;
    unsigned before;
    unsigned after;
  };
  const Case cases[] = {
      {"open", 0755, 0700},
      {"group writable", 0770, 0700},
      {"already private", 0700, 0700},
      {"owner reads only", 0500, 0500},
      {"shared like the temporary folder", 01777, 01777},
  };
  for (const auto& c : cases) {
    const auto folder = root / c.name;
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), c.before), 0);
    EXPECT_TRUE(make_folder_private(folder)) << c.name;
    EXPECT_EQ(mode_of(folder), c.after) << c.name;
  }
  EXPECT_FALSE(make_folder_private(root / "missing"));
}

}  // namespace
}  // namespace brindlemoor::platform
