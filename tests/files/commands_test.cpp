#include "files/commands.hpp"

#include "core/application_state.hpp"
#include "file_commands_fixture.hpp"
#include "files/workspace/editor_drafts.hpp"
#include "files/workspace/file_revision.hpp"
#include "fixtures/command_fixture.hpp"
#include "storage/opening/open_database.hpp"
#include "workspace_tree.hpp"
#include "workspaces/records/workspace_row.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace brindlemoor::files {
namespace {

using nlohmann::json;

constexpr std::string_view outside_sentence = "Workspace file paths must stay inside the selected workspace.";

class FileCommands : public FileCommandsTest {
 protected:
  void hide_workspace(const std::string& id) {
    auto db = storage::lock_database(*state_->database);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->connection().execute_batch("UPDATE workspaces SET is_visible = 0 WHERE id = '" + id + "'"));
  }

  static json path_request(const std::string& relative, const std::string& workspace = "w") {
    return {{"workspaceId", workspace}, {"relativePath", relative}};
  }
  static json error(std::string_view code, std::string_view message) { return {{"code", code}, {"message", message}}; }
};

TEST_F(FileCommands, AnswerFilesInTheirDeclaredShapes) {
  file("src/main.rs", "fn main() {}");
  auto read = call("phase_five_read_workspace_file", path_request("src\\main.rs"));
  ASSERT_TRUE(read.answer.ok) << read.answer.json;
  const auto modified = read.value()["modifiedAt"].get<std::uint64_t>();
  EXPECT_EQ(read.answer.json, R"({"content":"fn main() {}","encoding":"utf8","kind":"text","mediaType":"text/plain",)"
                              R"("modifiedAt":)" +
                                  std::to_string(modified) +
                                  R"(,"name":"main.rs","relativePath":"src/main.rs","revision":")" +
                                  sha256_hex("fn main() {}") + R"(","size":12})");

  auto stat = call("phase_five_stat_workspace_file", path_request("nothing.txt"));
  ASSERT_TRUE(stat.answer.ok);
  EXPECT_EQ(stat.answer.json, R"({"exists":false,"modifiedAt":null,"size":null})");

  auto listing = call("phase_five_list_workspace_directory", path_request("src"));
  ASSERT_TRUE(listing.answer.ok);
  EXPECT_EQ(listing.answer.json, R"([{"absolutePath":")" + (root().path() / "src" / "main.rs").string() +
                                     R"(","isSymbolicLink":false,"kind":"file","name":"main.rs",)"
                                     R"("relativePath":"src/main.rs"}])");
}

TEST_F(FileCommands, FailWithTheFileCodeAndSentence) {
  link("sibling", "../ws-sibling");
  write_bytes(sibling() / "secret.txt", "secret");
  store_workspace("gone", temp_.path() / "gone");
  struct Case {
    std::string command;
    json request;
    json failure;
  };
  const Case cases[] = {
      {"phase_five_read_workspace_file", path_request("a/../b"), error("INVALID_WORKSPACE_PATH", outside_sentence)},
      {"phase_five_read_workspace_file", path_request("C:x"), error("INVALID_WORKSPACE_PATH", outside_sentence)},
      {"phase_five_stat_workspace_file", path_request(std::string(4097, 'a')),
       error("INVALID_WORKSPACE_PATH", outside_sentence)},
      {"phase_five_read_workspace_file", path_request("sibling/secret.txt"),
       error("WORKSPACE_PATH_ESCAPE", "Linked files outside the workspace cannot be opened.")},
      {"phase_five_list_workspace_directory", path_request("sibling"),
       error("WORKSPACE_PATH_ESCAPE", "Linked files outside the workspace cannot be opened.")},
      {"phase_five_read_workspace_file", path_request("x", "gone"),
       error("FILE_NOT_FOUND", "The requested workspace file was not found.")},
      {"phase_five_read_workspace_file", path_request("x", "unknown"),
       error("WORKSPACE_NOT_FOUND", "The selected workspace no longer exists.")},
      {"phase_five_write_workspace_file",
       {{"workspaceId", "w"}, {"relativePath", "sibling/secret.txt"}, {"content", "x"}, {"expectedModifiedAt", 0}},
       error("WORKSPACE_PATH_ESCAPE", "Linked files outside the workspace cannot be opened.")},
  };
  for (const auto& c : cases) {
    auto reply = call(c.command, c.request);
    EXPECT_FALSE(reply.answer.ok) << c.command << " " << c.request;
    EXPECT_EQ(reply.value(), c.failure) << c.command << " " << c.request;
  }
  EXPECT_EQ(read_bytes(sibling() / "secret.txt"), "secret");
}

TEST_F(FileCommands, ASaveChecksItsRequestThenTheFileTime) {
  const auto path = file("notes.txt", "old");
  // 1,700,000,000,123 ms.
  const struct timespec times[2] = {{1'700'000'000, 123'000'000}, {1'700'000'000, 123'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  auto save = [&](json expected_modified_at, json revision) {
    json request = {{"workspaceId", "w"},
                    {"relativePath", "notes.txt"},
                    {"content", "new"},
                    {"expectedModifiedAt", expected_modified_at}};
    if (!revision.is_discarded()) request["expectedRevision"] = revision;
    return call("phase_five_write_workspace_file", request);
  };
  const json absent(json::value_t::discarded);
  const json invalid = error("INVALID_ARGUMENT", "The desktop request is invalid.");
  const json stale = error("WORKSPACE_FILE_STALE", "This file changed on disk after it was opened.");
  std::string upper = sha256_hex("old");
  for (char& c : upper) c = static_cast<char>(std::toupper(c));

  EXPECT_EQ(save(-1, absent).value(), invalid);
  EXPECT_EQ(save(0, upper).value(), invalid);
  EXPECT_EQ(save(0, sha256_hex("old").substr(1)).value(), invalid);
  EXPECT_EQ(save(1'700'000'000'122.4, absent).value(), stale);
  EXPECT_EQ(save(1'700'000'000'123.6, nullptr).value(), stale);
  EXPECT_EQ(read_bytes(path), "old");

  auto saved = save(1'700'000'000'122.5, nullptr);
  ASSERT_TRUE(saved.answer.ok) << saved.answer.json;
  EXPECT_EQ(saved.value()["revision"], sha256_hex("new"));
  EXPECT_EQ(read_bytes(path), "new");
  auto by_revision = save(0, sha256_hex("new"));
  ASSERT_TRUE(by_revision.answer.ok) << by_revision.answer.json;
}

TEST_F(FileCommands, DraftsRoundTripAndFailWithPlainTexts) {
  file("a.txt", "on disk");
  auto saved = call("phase_five_save_editor_draft",
                    {{"workspaceId", "w"}, {"relativePath", "a.txt"}, {"content", "unsaved"}, {"other", 1}});
  ASSERT_TRUE(saved.answer.ok) << saved.answer.json;
  const auto draft = saved.value();
  EXPECT_EQ(draft["content"], "unsaved");
  EXPECT_EQ(draft["baseRevision"], nullptr);
  EXPECT_GT(draft["updatedAt"].get<std::uint64_t>(), 1'700'000'000'000U);

  auto loaded = call("phase_five_load_editor_draft", path_request("a.txt"));
  ASSERT_TRUE(loaded.answer.ok);
  EXPECT_EQ(loaded.answer.json, saved.answer.json);
  EXPECT_EQ(call("phase_five_delete_editor_draft", path_request("a.txt")).answer.json, "true");
  EXPECT_EQ(call("phase_five_load_editor_draft", path_request("a.txt")).answer.json, "null");
  EXPECT_EQ(call("phase_five_delete_editor_draft", path_request("a.txt")).answer.json, "false");

  std::filesystem::create_directories(temp_.path() / "hidden");
  store_workspace("hidden", temp_.path() / "hidden");
  hide_workspace("hidden");
  struct Case {
    json request;
    const char* failure;
  };
  const Case cases[] = {
      {path_request("a.txt", std::string(129, 'w')), "workspace id is invalid"},
      {path_request("a.txt", "unknown"), "workspace was not found"},
      {path_request("a.txt", "hidden"), "workspace is not available"},
      {path_request("a/../b"), "draft relative path is not safe"},
  };
  for (const auto& c : cases) {
    for (const char* command :
         {"phase_five_save_editor_draft", "phase_five_load_editor_draft", "phase_five_delete_editor_draft"}) {
      json request = c.request;
      request["content"] = "x";
      auto reply = call(command, request);
      EXPECT_FALSE(reply.answer.ok);
      EXPECT_EQ(reply.plain_failure(), c.failure) << command << " " << request;
    }
  }
}

}  // namespace
}  // namespace brindlemoor::files
