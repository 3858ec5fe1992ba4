#include "files/desktop/desktop_paths.hpp"

#include "workspace_tree.hpp"

namespace brindlemoor::files {
namespace {

namespace fs = std::filesystem;
using DesktopPaths = WorkspaceTree;

TEST_F(DesktopPaths, ARootIsAnAbsoluteFolderInItsCanonicalForm) {
  file("notes.txt");
  fs::create_directory_symlink(folder(), temp_.path() / "ws-link");
  auto through_link = resolve_desktop_root(temp_.path() / "ws-link");
  ASSERT_TRUE(through_link.has_value());
  EXPECT_EQ(through_link->path, fs::canonical(folder()));

  const std::pair<fs::path, DesktopFileError> refused[] = {
      {"ws", desktop_file_errors::invalid_path},
      {folder() / "missing", desktop_file_errors::path_unavailable},
      {folder() / "notes.txt", desktop_file_errors::path_unavailable},
  };
  for (const auto& [path, error] : refused) EXPECT_EQ(resolve_desktop_root(path).error(), error) << path;
}

TEST_F(DesktopPaths, ATargetIsConfinedToTheRootComponentByComponent) {
  file("src/main.rs");
  file("../ws-sibling/other.rs");
  link("alias.rs", folder() / "src" / "main.rs");
  link("next-door", sibling());
  const fs::path root = fs::canonical(folder());

  const std::pair<fs::path, fs::path> inside[] = {
      {folder(), root},
      {folder() / "alias.rs", root / "src" / "main.rs"},
      {folder() / "src" / ".." / "src", root / "src"},
  };
  for (const auto& [chosen, expected] : inside) EXPECT_EQ(resolve_desktop_target(root, chosen).value(), expected);

  const std::pair<fs::path, DesktopFileError> refused[] = {
      {sibling() / "other.rs", desktop_file_errors::path_escape},
      {folder() / "next-door" / "other.rs", desktop_file_errors::path_escape},
      {folder() / "gone.rs", desktop_file_errors::path_unavailable},
      {folder() / "src" / "main.rs" / "below", desktop_file_errors::operation_failed},
  };
  for (const auto& [chosen, error] : refused) EXPECT_EQ(resolve_desktop_target(root, chosen).error(), error) << chosen;

  EXPECT_TRUE(is_within_desktop_root(root, root / "src"));
  EXPECT_FALSE(is_within_desktop_root(root, fs::canonical(sibling())));
  EXPECT_FALSE(is_within_desktop_root(root, root.parent_path()));
}

TEST_F(DesktopPaths, AWriteNeverFollowsALinkPlantedAfterTheCheck) {
  const fs::path outside = temp_.path() / "outside";
  fs::create_directories(folder() / "src");
  write_bytes(outside / "secret.txt", "secret");
  auto root = resolve_desktop_root(folder());
  ASSERT_TRUE(root.has_value());

  // The checked folder is replaced by a link that leads outside.
  fs::rename(folder() / "src", folder() / "src-moved");
  fs::create_directory_symlink(outside, folder() / "src");
  EXPECT_EQ(open_file_below_root(*root, "src/secret.txt").error(), desktop_file_errors::operation_failed);

  // The checked file name now is a link.
  fs::create_symlink(outside / "secret.txt", folder() / "file.txt");
  EXPECT_FALSE(open_file_below_root(*root, "file.txt").has_value());
  EXPECT_EQ(read_bytes(outside / "secret.txt"), "secret");

  // The folder itself is moved away and replaced: the held folder is still the one written to.
  fs::rename(folder(), temp_.path() / "ws-moved");
  fs::create_directory_symlink(outside, folder());
  auto opened = open_file_below_root(*root, "fresh.txt");
  ASSERT_TRUE(opened.has_value());
  EXPECT_TRUE(fs::exists(temp_.path() / "ws-moved" / "fresh.txt"));
  EXPECT_FALSE(fs::exists(outside / "fresh.txt"));
}

}  // namespace
}  // namespace brindlemoor::files
