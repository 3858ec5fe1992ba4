#include "files/workspace/workspace_writing.hpp"

#include "files/workspace/file_revision.hpp"
#include "workspace_tree.hpp"

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

namespace brindlemoor::files {
namespace {

class Writing : public WorkspaceTree {
 protected:
  std::expected<FileContentResponse, WorkspaceFileError> save(const std::string& relative, const std::string& content,
                                                              std::optional<std::string> revision,
                                                              std::uint64_t modified_at = 0) {
    return write_workspace_file_checked(root(), {relative, content, modified_at, std::move(revision)});
  }

  // Temporary files of a save left anywhere in the workspace.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder())) {
      if (entry.path().filename().string().starts_with(".brindlemoor-write-")) found.push_back(entry.path());
    }
    return found;
  }
};

TEST_F(Writing, ASaveNeedsTheRevisionThatWasRead) {
  const auto path = file("notes.txt", "old");
  const auto opened = sha256_hex("old");
  auto saved = save("notes.txt", "new", opened);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->content, "new");
  EXPECT_EQ(saved->revision, sha256_hex("new"));
  EXPECT_EQ(read_bytes(path), "new");

  auto again = save("notes.txt", "newer", opened);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), file_errors::stale);
  EXPECT_EQ(again.error().message, "This file changed on disk after it was opened.");
  EXPECT_EQ(read_bytes(path), "new");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(Writing, WithoutARevisionTheTimeMustMatchToTheMillisecond) {
  file("notes.txt", "old");
  const auto time = read_workspace_file(root(), "notes.txt")->modified_at;
  auto off = save("notes.txt", "new", std::nullopt, time + 1);
  ASSERT_FALSE(off.has_value());
  EXPECT_EQ(off.error(), file_errors::stale);
  EXPECT_TRUE(save("notes.txt", "new", std::nullopt, time).has_value());
}

TEST_F(Writing, RefusalsWriteNothing) {
  file("folder/inside.txt");
  ASSERT_EQ(::mkfifo((folder() / "pipe").c_str(), 0600), 0);
  write_bytes(temp_.path() / "outside.txt", "outside");
  link("out.txt", "../outside.txt");
  struct Case {
    const char* relative;
    std::string content;
    WorkspaceFileError error;
  };
  const Case cases[] = {
      {"missing.txt", "x", file_errors::not_found},
      {"missing/deeper.txt", "x", file_errors::not_found},
      {"absent.txt", std::string(8'388'609, 'x'), file_errors::too_large},
      {"folder", "x", file_errors::not_regular},
      {"pipe", "x", file_errors::not_regular},
      {"out.txt", "x", file_errors::path_escape},
      {"../outside.txt", "x", file_errors::invalid_path},
  };
  for (const auto& c : cases) {
    auto saved = save(c.relative, c.content, std::nullopt);
    ASSERT_FALSE(saved.has_value()) << c.relative;
    EXPECT_EQ(saved.error(), c.error) << c.relative;
  }
  EXPECT_FALSE(std::filesystem::exists(folder() / "missing.txt"));
  EXPECT_EQ(read_bytes(temp_.path() / "outside.txt"), "outside");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(Writing, TheFileKeepsItsModeAndALinkKeepsPointingAtIt) {
  const auto path = file("notes.txt", "old");
  std::filesystem::permissions(path, std::filesystem::perms(0640));
  link("alias.txt", "notes.txt");
  auto saved = save("alias.txt", std::string(8'388'608, 'n'), sha256_hex("old"));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->relative_path, "alias.txt");
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
  EXPECT_TRUE(std::filesystem::is_symlink(folder() / "alias.txt"));
  EXPECT_EQ(read_bytes(path).size(), 8'388'608U);
}

// A write that fails halfway (here: the file size limit) must leave the old
// file whole and no temporary file behind.
TEST_F(Writing, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  const auto path = file("notes.txt", "old");
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto saved = save("notes.txt", std::string(4096, 'x'), sha256_hex("old"));
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), file_errors::io);
  EXPECT_EQ(read_bytes(path), "old");
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace brindlemoor::files
