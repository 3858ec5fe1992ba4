#include "files/workspace/workspace_reading.hpp"

#include "files/workspace/file_revision.hpp"
#include "workspace_tree.hpp"

#include <sys/stat.h>

namespace brindlemoor::files {
namespace {

using Reading = WorkspaceTree;

TEST_F(Reading, SizeLimitsHoldExactlyAtTheirBound) {
  file("exact.txt", std::string(8'388'608, 'a'));
  file("over.txt", std::string(8'388'609, 'a'));
  file("big.png", std::string(20 * 1024 * 1024, '\x89'));
  const auto workspace = root();
  auto exact = read_workspace_file(workspace, "exact.txt");
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->size, 8'388'608U);
  auto over = read_workspace_file(workspace, "over.txt");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), file_errors::too_large);
  auto image = read_workspace_file(workspace, "big.png");
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->encoding, "base64");
  EXPECT_EQ(image->content.size(), 4 * ((20U * 1024 * 1024 + 2) / 3));
}

TEST_F(Reading, ClassifiesByExtensionThenByContent) {
  std::string zero_at_8000(9000, 'x');
  zero_at_8000[7999] = '\0';
  std::string zero_at_8001(9000, 'x');
  zero_at_8001[8000] = '\0';
  file("logo.PNG", "png");
  file("doc.pdf", "%PDF");
  file(".png", "dot");
  file("data.bin", zero_at_8000);
  file("late.bin", zero_at_8001);
  file("latin1.txt", "caf\xe9");
  link("pic.txt", "logo.PNG");

  struct Case {
    const char* relative;
    const char* kind;
    const char* media_type;
    const char* encoding;
    std::string content;
  };
  const Case cases[] = {
      {"logo.PNG", "image", "image/png", "base64", "cG5n"},
      {"pic.txt", "image", "image/png", "base64", "cG5n"},
      {"doc.pdf", "binary", "application/pdf", "base64", "JVBERg=="},
      {".png", "text", "text/plain", "utf8", "dot"},
      {"data.bin", "binary", "application/octet-stream", "utf8", ""},
      {"late.bin", "text", "text/plain", "utf8", zero_at_8001},
      {"latin1.txt", "text", "text/plain", "utf8", "caf\xef\xbf\xbd"},
  };
  const auto workspace = root();
  for (const auto& c : cases) {
    auto read = read_workspace_file(workspace, c.relative);
    ASSERT_TRUE(read.has_value()) << c.relative;
    EXPECT_EQ(read->kind, c.kind) << c.relative;
    EXPECT_EQ(read->media_type, c.media_type) << c.relative;
    EXPECT_EQ(read->encoding, c.encoding) << c.relative;
    EXPECT_EQ(read->content, c.content) << c.relative;
  }
  // A withheld binary still answers the revision of its real bytes.
  EXPECT_EQ(read_workspace_file(workspace, "data.bin")->revision, sha256_hex(zero_at_8000));
}

TEST_F(Reading, ALinkIsNamedByItsTargetAndReachedByItsOwnPath) {
  file("notes.txt", "hello");
  link("alias.txt", "notes.txt");
  auto read = read_workspace_file(root(), "alias.txt");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->name, "notes.txt");
  EXPECT_EQ(read->relative_path, "alias.txt");
  EXPECT_EQ(read->content, "hello");
  EXPECT_EQ(read->revision, sha256_hex("hello"));
  EXPECT_EQ(read->size, 5U);
}

TEST_F(Reading, OnlyRegularFilesAreRead) {
  file("folder/inside.txt");
  ASSERT_EQ(::mkfifo((folder() / "pipe").c_str(), 0600), 0);
  write_bytes(sibling() / "secret.txt", "secret");
  link("sibling", "../ws-sibling");
  struct Case {
    const char* relative;
    WorkspaceFileError error;
  };
  const Case cases[] = {{"folder", file_errors::not_regular},
                        {"pipe", file_errors::not_regular},
                        {"", file_errors::invalid_path},
                        {"missing.txt", file_errors::not_found},
                        {"sibling/secret.txt", file_errors::path_escape}};
  const auto workspace = root();
  for (const auto& c : cases) {
    auto read = read_workspace_file(workspace, c.relative);
    ASSERT_FALSE(read.has_value()) << c.relative;
    EXPECT_EQ(read.error(), c.error) << c.relative;
  }
}

TEST_F(Reading, StatTellsMissingFromPresent) {
  file("notes.txt", "12345");
  file("folder/inside.txt");
  const auto workspace = root();
  auto missing = stat_workspace_file(workspace, "missing.txt");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->exists);
  EXPECT_EQ(missing->modified_at, std::nullopt);
  EXPECT_EQ(missing->size, std::nullopt);
  auto present = stat_workspace_file(workspace, "notes.txt");
  ASSERT_TRUE(present.has_value());
  EXPECT_TRUE(present->exists);
  EXPECT_EQ(present->size, 5U);
  EXPECT_TRUE(present->modified_at.has_value());
  auto folder_stat = stat_workspace_file(workspace, "folder");
  ASSERT_TRUE(folder_stat.has_value());
  EXPECT_FALSE(folder_stat->exists);
  EXPECT_TRUE(folder_stat->modified_at.has_value());
  EXPECT_TRUE(folder_stat->size.has_value());
  auto outside = stat_workspace_file(workspace, "../x");
  ASSERT_FALSE(outside.has_value());
  EXPECT_EQ(outside.error(), file_errors::invalid_path);
}

TEST_F(Reading, ListingPutsFoldersFirstThenNamesNaturally) {
  for (const char* name : {"b.txt", "A", "a10.txt", "a2.txt"}) file(name);
  file("z/inner.txt");
  file("src/main.rs");
  link("linked-folder", "src");
  const auto workspace = root();
  auto listing = list_workspace_directory(workspace, "");
  ASSERT_TRUE(listing.has_value());
  std::vector<std::string> names;
  for (const auto& entry : *listing) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"src", "z", "A", "a2.txt", "a10.txt", "b.txt", "linked-folder"}));
  const auto& linked = listing->back();
  EXPECT_TRUE(linked.is_symbolic_link);
  EXPECT_EQ(linked.kind, "file");
  EXPECT_EQ(linked.absolute_path, (workspace.path() / "linked-folder").string());
  EXPECT_EQ(listing->front().relative_path, "src");
  EXPECT_EQ(listing->front().kind, "directory");

  auto nested = list_workspace_directory(workspace, "src");
  ASSERT_TRUE(nested.has_value());
  ASSERT_EQ(nested->size(), 1U);
  EXPECT_EQ(nested->front().relative_path, "src/main.rs");
  EXPECT_EQ(nested->front().absolute_path, (workspace.path() / "src" / "main.rs").string());
}

TEST_F(Reading, ListingRefusesFilesAndFoldersOutside) {
  file("b.txt");
  link("sibling", "../ws-sibling");
  const auto workspace = root();
  auto of_file = list_workspace_directory(workspace, "b.txt");
  ASSERT_FALSE(of_file.has_value());
  EXPECT_EQ(of_file.error(), file_errors::not_regular);
  auto outside = list_workspace_directory(workspace, "sibling");
  ASSERT_FALSE(outside.has_value());
  EXPECT_EQ(outside.error(), file_errors::path_escape);
}

}  // namespace
}  // namespace brindlemoor::files
