#include <filesystem>

#include "git/git_test_support.hpp"
#include "threads/thread_test_support.hpp"

namespace brindlemoor::threads::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view read = "phase_eleven_read_workspace_thread_file";
constexpr std::string_view write = "phase_eleven_write_workspace_thread_file";
const json file_failed = error("THREAD_FILE_FAILED", "The isolated thread file could not be opened or saved.");

class ThreadFilesTest : public ThreadTest {
 protected:
  ThreadFilesTest() {
    testing::write_file(worktree_ / "notes" / "readme.md", "hello\n");
    auto thread = new_thread(thread_id(1));
    thread.worktree_path = worktree_.string();
    insert(thread);
  }

  static json read_request(std::string_view path, std::string id = thread_id(1)) {
    return {{"relativePath", path}, {"threadId", id}};
  }
  static json write_request(std::string_view path, std::string content, json modified_at) {
    return {{"content", std::move(content)},
            {"expectedModifiedAt", std::move(modified_at)},
            {"relativePath", path},
            {"threadId", thread_id(1)}};
  }

  testing::TempDir outside_;
  fs::path worktree_ = outside_ / "worktree";
};

TEST_F(ThreadFilesTest, ASaveNeedsTheModificationTimeOfTheLastReadOrSave) {
  const json opened = answer(read, read_request("notes/readme.md"));
  EXPECT_EQ(opened["content"], "hello\n");
  EXPECT_EQ(opened["relativePath"], "notes/readme.md");
  const std::uint64_t modified_at = opened["modifiedAt"];

  EXPECT_EQ(failure(write, write_request("notes/readme.md", "stale\n", modified_at + 1)), file_failed);
  EXPECT_EQ(testing::read_file(worktree_ / "notes" / "readme.md"), "hello\n");

  const json saved = answer(write, write_request("notes/readme.md", "second\n", modified_at));
  EXPECT_EQ(saved["content"], "second\n");
  const json again = answer(write, write_request("notes/readme.md", "third\n", saved["modifiedAt"]));
  EXPECT_EQ(again["content"], "third\n");
  EXPECT_EQ(testing::read_file(worktree_ / "notes" / "readme.md"), "third\n");
}

TEST_F(ThreadFilesTest, ContentOfEightMebibytesIsTheLargestSave) {
  const std::uint64_t modified_at = answer(read, read_request("notes/readme.md"))["modifiedAt"];
  EXPECT_EQ(failure(write, write_request("notes/readme.md", std::string(8'388'609, 'x'), modified_at)), file_failed);
  EXPECT_EQ(answer(write, write_request("notes/readme.md", std::string(8'388'608, 'x'), modified_at))["size"],
            8'388'608);
}

TEST_F(ThreadFilesTest, PathsThatLeaveTheWorktreeOrNameNoFileFailAndCreateNothing) {
  testing::write_file(outside_ / "secret.txt", "secret\n");
  fs::create_directory_symlink(outside_.path(), worktree_ / "out");
  for (const std::string_view path : {"..", "../secret.txt", "notes/../../secret.txt", "/etc/passwd",
                                      "out/secret.txt", "missing.txt", "notes"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(failure(read, read_request(path)), file_failed);
    EXPECT_EQ(failure(write, write_request(path, "planted\n", 0)), file_failed);
  }
  EXPECT_FALSE(fs::exists(worktree_ / "missing.txt"));
  EXPECT_EQ(testing::read_file(outside_ / "secret.txt"), "secret\n");
}

TEST_F(ThreadFilesTest, TheThreadAndItsWorktreeAreCheckedFirst) {
  auto blank = new_thread(thread_id(2));
  blank.worktree_path = "   ";
  insert(blank);
  auto gone = new_thread(thread_id(3));
  gone.worktree_path = (outside_ / "deleted").string();
  insert(gone);
  struct Case {
    std::string id;
    json expected;
  };
  const Case cases[] = {
      {"not-a-uuid", invalid_argument},
      {"{" + thread_id(1) + "}", not_found},
      {thread_id(9), not_found},
      {thread_id(2), invalid_state},
      {thread_id(3), file_failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(failure(read, read_request("notes/readme.md", c.id)), c.expected);
  }
}

TEST_F(ThreadFilesTest, AWriteRequestNeedsAWholeNonNegativeModificationTime) {
  for (const json& modified_at : {json(nullptr), json(-1), json(1.5)}) {
    const auto reply = fixture_.call_request(write, write_request("notes/readme.md", "x", modified_at));
    EXPECT_TRUE(reply.plain_failure().starts_with("invalid args `request`")) << reply.answer.json;
  }
  json missing = write_request("notes/readme.md", "x", 0);
  missing.erase("expectedModifiedAt");
  EXPECT_TRUE(fixture_.call_request(write, missing).plain_failure().starts_with("invalid args `request`"));
}

}  // namespace
}  // namespace brindlemoor::threads::test
