#include "browser/common/path_containment.hpp"

#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::browser {
namespace {

namespace fs = std::filesystem;

TEST(PathComponentsWithin, ComparesWholeComponentsByteForByte) {
  const struct {
    const char* candidate;
    bool inside;
  } cases[] = {
      {"/w/proj", true},      {"/w/proj/", true},      {"/w/proj/src", true}, {"/w/projx", false},
      {"/w/Proj/src", false}, {"/w/PROJ", false},      {"/w", false},         {"/w/pro", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_components_within("/w/proj", c.candidate), c.inside) << c.candidate;
  }
  EXPECT_TRUE(path_components_within("/w/proj/", "/w/proj"));
}

class ResolvePathUnderRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "root" / "new");
    root = fs::canonical(dir.path() / "root");
    fs::create_directory_symlink("/etc", root / "etc-link");
    fs::create_symlink(root / "missing-target", root / "dangling");
  }
  testing::TempDir dir;
  fs::path root;
};

TEST_F(ResolvePathUnderRoot, RefusesParentComponentsBeforeAskingTheDisk) {
  // The root does not exist, so any disk access would answer invalid_worktree.
  const fs::path nowhere = dir.path() / "nowhere";
  for (const char* requested : {"a\\..\\b", "../x", "a/../b", "..", "x/.."}) {
    EXPECT_EQ(resolve_path_under_root(nowhere, requested).error(), BrowserRejection::path_escapes_worktree)
        << requested;
  }
  EXPECT_EQ(resolve_path_under_root(root, "").error(), BrowserRejection::path_escapes_worktree);
  EXPECT_EQ(resolve_path_under_root(root, std::string("a\0b", 3)).error(), BrowserRejection::path_escapes_worktree);
}

TEST_F(ResolvePathUnderRoot, AppendsMissingNamesToTheCanonicalFolder) {
  EXPECT_EQ(resolve_path_under_root(dir.path() / "root", "new/page.html"), root / "new" / "page.html");
  EXPECT_EQ(resolve_path_under_root(root, "new/more/page.html"), root / "new" / "more" / "page.html");
  EXPECT_EQ(resolve_path_under_root(root, (root / "new").string()), root / "new");
  EXPECT_EQ(resolve_path_under_root(root, "new\\page.html"), root / "new\\page.html");
}

TEST_F(ResolvePathUnderRoot, RefusesWhatLeadsOutsideTheRoot) {
  for (const std::string& requested :
       {std::string("etc-link"), std::string("etc-link/passwd"), std::string("/etc/passwd"),
        (dir.path() / "elsewhere.html").string(), (root / "missing/../../escape.html").string(),
        std::string("dangling")}) {
    EXPECT_EQ(resolve_path_under_root(root, requested).error(), BrowserRejection::path_escapes_worktree)
        << requested;
  }
}

TEST_F(ResolvePathUnderRoot, AMissingRootIsAnInvalidWorktree) {
  EXPECT_EQ(resolve_path_under_root(dir.path() / "nowhere", "page.html").error(), BrowserRejection::invalid_worktree);
}

}  // namespace
}  // namespace brindlemoor::browser
