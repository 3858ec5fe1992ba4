#include "files/workspace/workspace_paths.hpp"

#include "workspace_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlemoor::files {
namespace {

using Paths = WorkspaceTree;

TEST_F(Paths, RefusesPathsThatLeaveTheWorkspaceAsText) {
  file("a/b/c.txt");
  const std::string cases[] = {
      "..",
      "../x",
      "a/..",
      "a/../b",
      "a/b/../../a/b/c.txt",
      "a\\..\\b",
      "/etc/passwd",
      "/",
      "\\a",
      "C:x",
      "C:/Windows",
      "C:\\Windows",
      "c:",
      "\\\\server\\s",
      "//server/s",
      "\\\\?\\C:\\x",
      "\\\\?\\UNC\\s\\x",
      "a/b/..",
      std::string(4097, 'a'),
  };
  const auto workspace = root();
  for (const auto& relative : cases) {
    auto resolved = resolve_workspace_file_path(workspace, relative, true);
    ASSERT_FALSE(resolved.has_value()) << relative;
    EXPECT_EQ(resolved.error(), file_errors::invalid_path) << relative;
    EXPECT_EQ(resolved.error().message, "Workspace file paths must stay inside the selected workspace.");
  }
}

TEST_F(Paths, NormalisesSeparatorsAndKeepsHarmlessForms) {
  file("src/main.rs");
  file("a/..b/c");
  file("a");
  struct Case {
    std::string relative;
    std::string normalised;
    std::string canonical;  // below the workspace
  };
  const Case cases[] = {
      {"src\\main.rs", "src/main.rs", "src/main.rs"},
      {"src/", "src", "src"},
      {"a/..b/c", "a/..b/c", "a/..b/c"},
      {"./a", "./a", "a"},
      {"src//main.rs", "src//main.rs", "src/main.rs"},
      {"", "", ""},
  };
  const auto workspace = root();
  for (const auto& c : cases) {
    auto resolved = resolve_workspace_file_path(workspace, c.relative, true);
    ASSERT_TRUE(resolved.has_value()) << c.relative;
    EXPECT_EQ(resolved->relative_path, c.normalised);
    EXPECT_EQ(resolved->absolute_path, c.canonical.empty() ? workspace.path() : workspace.path() / c.canonical);
  }
  auto empty = resolve_workspace_file_path(workspace, "", false);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), file_errors::invalid_path);
}

TEST_F(Paths, LengthIsJudgedInBytesAfterSeparatorsAreRead) {
  const auto workspace = root();
  // 4096 bytes pass the length rule and then are simply not there.
  auto at_limit = resolve_workspace_file_path(workspace, std::string(4096, 'a'), false);
  ASSERT_FALSE(at_limit.has_value());
  EXPECT_NE(at_limit.error(), file_errors::invalid_path);
  std::string nested;
  while (nested.size() < 4096) nested += "ab/";
  auto over = resolve_workspace_file_path(workspace, nested.substr(0, 4097), false);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), file_errors::invalid_path);
}

TEST_F(Paths, MissingThingsAreNotFound) {
  file("present.txt");
  const auto workspace = root();
  for (const char* relative : {"absent.txt", "no/such/folder/file.txt", "present.txt/more"}) {
    auto resolved = resolve_workspace_file_path(workspace, relative, false);
    ASSERT_FALSE(resolved.has_value()) << relative;
    EXPECT_EQ(resolved.error(),
              std::string_view(relative) == "present.txt/more" ? file_errors::io : file_errors::not_found)
        << relative;
  }
}

TEST_F(Paths, ANulByteNeverReachesTheFileSystem) {
  file("notes.txt");
  auto resolved = resolve_workspace_file_path(root(), std::string("notes.txt\0/x", 12), false);
  ASSERT_FALSE(resolved.has_value());
  EXPECT_EQ(resolved.error(), file_errors::io);
}

TEST_F(Paths, LinksAreFollowedOnlyWhileTheyStayInside) {
  file("notes.txt");
  file("sub/deep.txt");
  write_bytes(sibling() / "secret.txt", "secret");
  write_bytes(temp_.path() / "outside.txt", "outside");
  link("alias.txt", "notes.txt");
  link("absolute-alias.txt", folder() / "notes.txt");
  link("sub/up.txt", "../notes.txt");
  link("around.txt", "../ws/sub/deep.txt");
  link("chain.txt", "alias.txt");
  link("sub-folder", "sub");
  link("out.txt", "../outside.txt");
  link("absolute-out.txt", temp_.path() / "outside.txt");
  link("sibling", "../ws-sibling");
  link("sibling-absolute", sibling());
  link("sub/parent-of-root", "../..");
  link("dangling.txt", "nowhere.txt");
  link("loop-a", "loop-b");
  link("loop-b", "loop-a");

  struct Case {
    std::string relative;
    std::optional<std::string> target;  // below the workspace; none: refused with `error`
    WorkspaceFileError error = file_errors::path_escape;
  };
  const Case cases[] = {
      {"alias.txt", "notes.txt"},
      {"absolute-alias.txt", "notes.txt"},
      {"sub/up.txt", "notes.txt"},
      {"around.txt", "sub/deep.txt"},
      {"chain.txt", "notes.txt"},
      {"sub-folder/deep.txt", "sub/deep.txt"},
      {"out.txt", std::nullopt},
      {"absolute-out.txt", std::nullopt},
      {"sibling", std::nullopt},
      {"sibling/secret.txt", std::nullopt},
      {"sibling-absolute/secret.txt", std::nullopt},
      {"sub/parent-of-root", std::nullopt},
      {"dangling.txt", std::nullopt, file_errors::not_found},
      {"loop-a", std::nullopt, file_errors::io},
  };
  const auto workspace = root();
  for (const auto& c : cases) {
    auto resolved = resolve_workspace_file_path(workspace, c.relative, false);
    if (c.target) {
      ASSERT_TRUE(resolved.has_value()) << c.relative;
      EXPECT_EQ(resolved->absolute_path, workspace.path() / *c.target) << c.relative;
      EXPECT_EQ(resolved->relative_path, c.relative);
      EXPECT_EQ(resolved->name, std::filesystem::path(*c.target).filename().string());
    } else {
      ASSERT_FALSE(resolved.has_value()) << c.relative;
      EXPECT_EQ(resolved.error(), c.error) << c.relative;
    }
  }
}

TEST_F(Paths, TheRootMustBeAnExistingFolder) {
  file("plain.txt");
  auto missing = resolve_workspace_root(temp_.path() / "gone");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), file_errors::not_found);
  auto plain = resolve_workspace_root(folder() / "plain.txt");
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error(), file_errors::invalid_path);
  // A root reached through a link is used in its canonical form.
  std::filesystem::create_symlink(folder(), temp_.path() / "ws-link");
  auto linked = resolve_workspace_root(temp_.path() / "ws-link");
  ASSERT_TRUE(linked.has_value());
  EXPECT_EQ(linked->path(), std::filesystem::canonical(folder()));
}

// What was checked is what is opened: a link or a pipe put in place of a
// resolved file afterwards is refused, not followed or waited on.
TEST_F(Paths, OpeningRefusesWhatWasSwappedInAfterResolution) {
  write_bytes(temp_.path() / "outside.txt", "outside");
  for (const bool pipe : {false, true}) {
    const auto path = file("swap.txt");
    auto resolved = resolve_workspace_file_path(root(), "swap.txt", false);
    ASSERT_TRUE(resolved.has_value());
    std::filesystem::remove(path);
    if (pipe) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
      std::filesystem::create_symlink(temp_.path() / "outside.txt", path);
    }
    struct stat metadata {};
    auto opened = open_regular_file(*resolved, metadata);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), file_errors::not_regular);
    std::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace brindlemoor::files
