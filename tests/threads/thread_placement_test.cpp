#include <gmock/gmock.h>

#include "threads/thread_test_support.hpp"

namespace brindlemoor::threads::test {
namespace {

constexpr std::string_view rename_command = "phase_eleven_rename_workspace_thread";
constexpr std::string_view move_command = "phase_eleven_move_workspace_thread";
constexpr std::string_view own_folder = "11111111-1111-4111-8111-111111111111";
constexpr std::string_view foreign_folder = "22222222-2222-4222-8222-222222222222";

class ThreadPlacementTest : public ThreadTest {
 protected:
  ThreadPlacementTest() {
    workspaces::test::insert_workspace(database(), workspaces::test::StoredRow("other"));
    run_sql(fmt::format(
        "INSERT INTO workspace_thread_folders (id, workspace_id, name, position, created_at, updated_at) VALUES "
        "('{}', 'ws', 'Mine', 0, 't', 't'), ('{}', 'other', 'Theirs', 0, 't', 't')",
        own_folder, foreign_folder));
  }

  json rename_to(const std::string& id, json title) { return {{"threadId", id}, {"title", std::move(title)}}; }

  std::string id_ = insert(new_thread(thread_id(1))).id;
};

TEST_F(ThreadPlacementTest, RenamingStoresTheTrimmedTitleAsTheUsersOwn) {
  const json thread = answer(rename_command, rename_to(id_, "  Release notes  "));
  EXPECT_EQ(thread["title"], "Release notes");
  EXPECT_EQ(thread["id"], id_);
  EXPECT_EQ(load(id_).title, "Release notes");
  // Automatic titling no longer touches it.
  EXPECT_EQ(set_automatic_thread_title(database(), id_, "From a message"), false);

  std::string e_acute;
  for (int i = 0; i < 120; ++i) e_acute += "\u00e9";
  EXPECT_EQ(answer(rename_command, rename_to(id_, e_acute))["title"], e_acute);
  EXPECT_EQ(load(id_).title, e_acute);
}

TEST_F(ThreadPlacementTest, RenamingRefusesBadTitlesAndUnknownOrArchivedThreads) {
  std::string too_long;
  for (int i = 0; i < 121; ++i) too_long += "\u00e9";
  const auto archived = insert([] {
    auto thread = new_thread(thread_id(2));
    thread.archived_at = "2025-01-01T00:00:00.000Z";
    return thread;
  }());
  struct Case {
    std::string what;
    json request;
  };
  const Case cases[] = {
      {"only spaces", rename_to(id_, "   ")},
      {"121 characters", rename_to(id_, too_long)},
      {"a tab", rename_to(id_, "Release\tnotes")},
      {"a line break", rename_to(id_, "Release\nnotes")},
      {"a C1 control", rename_to(id_, "Release\u0085notes")},
      {"not a uuid", rename_to("thread-1", "Title")},
      {"unknown thread", rename_to(thread_id(9), "Title")},
      {"archived thread", rename_to(archived.id, "Title")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failure(rename_command, c.request), invalid_argument);
  }
  EXPECT_EQ(load(id_).title, "Fix the build");
  EXPECT_EQ(load(archived.id).title, "Fix the build");
}

TEST_F(ThreadPlacementTest, MovingFilesTheThreadOnlyInAFolderOfItsOwnWorkspace) {
  const json moved = answer(move_command, {{"threadId", id_}, {"folderId", own_folder}});
  EXPECT_EQ(moved["folderId"], own_folder);
  EXPECT_EQ(failure(move_command, {{"threadId", id_}, {"folderId", foreign_folder}}), invalid_argument);
  EXPECT_EQ(failure(move_command, {{"threadId", id_}, {"folderId", "33333333-3333-4333-8333-333333333333"}}),
            invalid_argument);
  EXPECT_EQ(failure(move_command, {{"threadId", id_}, {"folderId", "folder"}}), invalid_argument);
  EXPECT_EQ(failure(move_command, {{"threadId", thread_id(9)}, {"folderId", own_folder}}), invalid_argument);
  EXPECT_EQ(load(id_).folder_id, std::string(own_folder));

  EXPECT_TRUE(answer(move_command, {{"threadId", id_}, {"folderId", nullptr}})["folderId"].is_null());
  answer(move_command, {{"threadId", id_}, {"folderId", own_folder}});
  EXPECT_TRUE(answer(move_command, {{"threadId", id_}})["folderId"].is_null());
  EXPECT_FALSE(load(id_).folder_id);
}

TEST_F(ThreadPlacementTest, BothAnswerWithinTheCallAndRefuseKeysOutsideTheirRecord) {
  auto reply = fixture_.call_request(rename_command, rename_to(id_, "Kept"));
  EXPECT_TRUE(reply.answer.ok);
  EXPECT_TRUE(reply.answered_in_dispatch);
  reply = fixture_.call_request(rename_command, {{"threadId", id_}, {"title", "T"}, {"folderId", own_folder}});
  EXPECT_THAT(reply.plain_failure(), ::testing::HasSubstr("unknown field `folderId`"));
  reply = fixture_.call_request(move_command, {{"threadId", id_}, {"title", "T"}});
  EXPECT_THAT(reply.plain_failure(), ::testing::HasSubstr("unknown field `title`"));
  EXPECT_EQ(load(id_).title, "Kept");
}

}  // namespace
}  // namespace brindlemoor::threads::test
