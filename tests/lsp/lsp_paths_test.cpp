#include "lsp/common/lsp_paths.hpp"

#include "fixtures/temp_dir.hpp"
#include "platform/desktop/web_url.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace brindlemoor::lsp {
namespace {

namespace fs = std::filesystem;

// A server URI's path below the root's URI, and the relative path it maps to.
struct UriCase {
  std::string uri_path;
  std::optional<std::string> expected;
};

TEST(LspRelativePath, RefusesEveryShapeThatCouldLeaveOrMisnameTheWorkspace) {
  for (const char* refused : {"", "./a", "a/./b", "a/../b", "..", "a//b", "a/", "/etc/passwd", "C:/x", "c:x", "a\\b"}) {
    auto checked = validate_lsp_relative_path(refused);
    ASSERT_FALSE(checked) << refused;
    EXPECT_EQ(checked.error(), "workspace file path is invalid");
  }
  EXPECT_FALSE(validate_lsp_relative_path(std::string(4097, 'a')));
  for (const std::string& accepted :
       std::vector<std::string>{"src/main.ts", "a", "a.b/.hidden/c..d", std::string(4096, 'a')}) {
    EXPECT_TRUE(validate_lsp_relative_path(accepted)) << accepted;
  }
}

TEST(LspFileUri, ComponentsArePercentEncodedAsPathSegments) {
  EXPECT_EQ(platform::serialize_web_url(*platform::path_to_file_url("/srv/a b#c")), "file:///srv/a%20b%23c");

  testing::TempDir dir;
  const auto base = fs::canonical(dir.path());
  fs::create_directories(base / "a b#c?%\xC3\xA9");
  const auto base_uri = platform::serialize_web_url(*platform::path_to_file_url(base));
  EXPECT_EQ(path_to_file_uri(base / "a b#c?%\xC3\xA9" / ".." / "a b#c?%\xC3\xA9"), base_uri + "/a%20b%23c%3F%25%C3%A9");
  EXPECT_EQ(path_to_file_uri(base / "missing"),
            std::unexpected(std::string("workspace path could not be canonicalized")));
}

TEST(LspFileUri, ServerUrisMapBackOnlyForExistingFilesUnderTheRoot) {
  testing::TempDir dir;
  const auto root = fs::canonical(dir.path()) / "a b#c";
  fs::create_directories(root / "src");
  std::ofstream(root / "src" / "main ü.ts") << "x";
  std::ofstream(fs::canonical(dir.path()) / "outside.ts") << "x";
  const auto root_uri = *path_to_file_uri(root);
  const auto parent_uri = *path_to_file_uri(dir.path());

  EXPECT_EQ(workspace_relative_path_from_uri(root, root_uri + "/src/main%20%C3%BC.ts"), "src/main ü.ts");
  const auto localhost = "file://localhost" + root_uri.substr(std::string_view("file://").size());
  EXPECT_EQ(workspace_relative_path_from_uri(root, localhost + "/src/main%20%C3%BC.ts"), "src/main ü.ts");

  for (const auto& refused :
       {root_uri + "/src/deleted.ts", parent_uri + "/outside.ts", root_uri, root_uri + "/src/../../outside.ts",
        std::string("file://server/share/x.ts"), std::string("https://example.com/x.ts"), std::string("not a uri")}) {
    EXPECT_FALSE(workspace_relative_path_from_uri(root, refused)) << refused;
  }
}

TEST(LspFileUri, LinksBelowTheRootAreFollowedAndNoneLeadsOut) {
  testing::TempDir dir;
  const auto base = fs::canonical(dir.path());
  const auto root = base / "root";
  fs::create_directories(root / "src");
  std::ofstream(root / "src" / "main.ts") << "x";
  std::ofstream(base / "outside.ts") << "x";
  fs::create_symlink(root / "src" / "main.ts", root / "alias.ts");
  fs::create_directory_symlink(root / "src", root / "linked");
  fs::create_symlink(base / "outside.ts", root / "escape.ts");
  fs::create_directory_symlink(base, root / "up");
  const auto root_uri = *path_to_file_uri(root);

  const std::vector<UriCase> cases{
      {"/alias.ts", "src/main.ts"},       {"/linked/main.ts", "src/main.ts"},      {"/escape.ts", std::nullopt},
      {"/up/outside.ts", std::nullopt},   {"/up/root/src/main.ts", "src/main.ts"}, {"/src/main.ts/x.ts", std::nullopt},
      {"/missing/main.ts", std::nullopt},
  };
  for (const auto& [uri_path, expected] : cases) {
    EXPECT_EQ(workspace_relative_path_from_uri(root, root_uri + uri_path), expected) << uri_path;
  }
}

TEST(LspFileUri, EverySpellingOfAWorkspaceEntryMapsToItsOwnPath) {
  testing::TempDir dir;
  const auto root = fs::canonical(dir.path());
  fs::create_directories(root / "src" / "deep");
  std::ofstream(root / "src" / "deep" / "main.ts") << "x";
  const auto root_uri = *path_to_file_uri(root);

  const std::vector<UriCase> cases{
      {"/src/deep/main.ts", "src/deep/main.ts"},
      {"/src//deep/main.ts", "src/deep/main.ts"},
      {"//src/deep/main.ts", "src/deep/main.ts"},
      {"/src/./deep/main.ts", "src/deep/main.ts"},
      {"/src/deep/../deep/main.ts", "src/deep/main.ts"},
      {"/src/deep", "src/deep"},
      {"/src/deep/", "src/deep"},
      {"/src/deep/main.ts/", std::nullopt},
      {"/src/missing.ts", std::nullopt},
  };
  for (const auto& [uri_path, expected] : cases) {
    EXPECT_EQ(workspace_relative_path_from_uri(root, root_uri + uri_path), expected) << uri_path;
  }
}

}  // namespace
}  // namespace brindlemoor::lsp
