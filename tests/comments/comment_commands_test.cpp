#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "comments/anchor_fingerprints.hpp"
#include "comments/anchor_location.hpp"
#include "comments/commands.hpp"
#include "comments/comment_records.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/encoding/sha256.hpp"
#include "support/random/uuid.hpp"
#include "workspaces/workspace_test_support.hpp"

namespace brindlemoor::comments {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view list_command = "phase_eleven_list_workspace_file_comments";
constexpr std::string_view create_command = "phase_eleven_create_workspace_file_comment";
constexpr std::string_view reply_command = "phase_eleven_reply_workspace_file_comment";
constexpr std::string_view status_command = "phase_eleven_set_workspace_file_comment_status";
constexpr std::string_view anchor_command = "phase_eleven_update_workspace_file_comment_anchor";
constexpr std::string_view delete_command = "phase_eleven_delete_workspace_file_comment";

json error(std::string_view code, std::string_view message) { return {{"code", code}, {"message", message}}; }
const json invalid_argument = error("INVALID_ARGUMENT", "The workspace thread request is invalid.");
const json invalid_state = error("INVALID_STATE", "The workspace thread is not in a valid state for this operation.");
const json not_found = error("NOT_FOUND", "The requested workspace thread no longer exists.");
const json conflict = error("COMMENT_CONFLICT", "The comment changed elsewhere. Reload it and try again.");
const json stale =
    error("EDITOR_CONTEXT_STALE", "The editor file changed before this action was submitted. Reopen it and try again.");
const json file_failed = error("THREAD_FILE_FAILED", "The isolated thread file could not be opened or saved.");
const json runtime_failed = error("THREAD_RUNTIME_FAILED", "The workspace thread runtime could not be started.");

constexpr std::string_view lib_rs =
    "use std::io;\n\nfn main() {\n    let answer = 42;\n    println!(\"{answer}\");\n}\n";

std::string revision_of(std::string_view content) { return support::sha256_hex(content); }

// The anchor the editor takes of lines `start`..`end` of `content`.
CommentAnchor editor_anchor(std::string_view path, std::string_view content, std::uint32_t start, std::uint32_t end) {
  const auto split = split_comment_lines(content);
  auto anchor = build_comment_anchor(
      path, revision_of(content), static_cast<std::int64_t>(split.lines.size()),
      [&](std::uint32_t line) { return std::string(split.lines.at(line - 1)); }, start, 1, end, 5);
  EXPECT_TRUE(anchor);
  return anchor ? *anchor : CommentAnchor{};
}

json to_json(const CommentAnchor& anchor) { return json(support::write_record<ordered_json>(anchor)); }

std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

class CommentCommandTest : public ::testing::Test {
 protected:
  CommentCommandTest() {
    using workspaces::test::StoredRow;
    workspaces::test::insert_workspace(*state_->database, StoredRow("ws"));
    workspaces::test::insert_workspace(*state_->database, StoredRow("other"));
    workspaces::test::insert_workspace(*state_->database, StoredRow("hidden").hidden());
    set_folder("ws", folder_.path());
    set_folder("other", other_folder_.path());
    set_folder("hidden", hidden_folder_.path());
    write("src/lib.rs", lib_rs);
    write("src/main.rs", lib_rs);
    std::filesystem::create_directories(hidden_folder_.path() / "src");
    std::filesystem::copy_file(folder_.path() / "src/lib.rs", hidden_folder_.path() / "src/lib.rs");
    fixture_.manage(state_);
    register_comment_commands(fixture_.table());
  }

  void set_folder(std::string_view id, const std::filesystem::path& folder) {
    workspaces::test::run_statement(*state_->database, "UPDATE workspaces SET path = ? WHERE id = ?", folder.string(),
                                    id);
  }
  void write(const std::string& path, std::string_view content) {
    std::filesystem::create_directories((folder_.path() / path).parent_path());
    std::ofstream(folder_.path() / path, std::ios::binary) << content;
  }
  std::int64_t count(std::string_view sql) {
    auto db = storage::lock_database(*state_->database);
    auto rows = db->connection().prepare(sql);
    EXPECT_TRUE(rows && rows->step());
    return rows ? *rows->int64(0) : -1;
  }

  json create_request(std::string_view body = "  hi\r\n") {
    return {{"anchor", to_json(editor_anchor("src/lib.rs", lib_rs, 3, 4))},
            {"body", body},
            {"relativePath", "src\\lib.rs"},
            {"workspaceId", "ws"}};
  }
  json create() { return answer(create_command, create_request()); }
  json list(json limit = nullptr, std::string_view path = "src/lib.rs") {
    json request = {{"relativePath", path}, {"workspaceId", "ws"}};
    if (!limit.is_null()) request["limit"] = limit;
    return answer(list_command, request);
  }
  json reply(const json& thread, std::string_view body, std::string_view workspace = "ws") {
    return {{"body", body},
            {"expectedUpdatedAt", thread["updatedAt"]},
            {"threadId", thread["id"]},
            {"workspaceId", workspace}};
  }
  json stamp_request(const json& thread, std::string_view workspace = "ws") {
    return {{"expectedUpdatedAt", thread["updatedAt"]}, {"threadId", thread["id"]}, {"workspaceId", workspace}};
  }

  json answer(std::string_view command, json request) { return fixture_.answer(command, std::move(request)); }
  json failure(std::string_view command, json request) { return fixture_.failure(command, std::move(request)); }
  // The command layer's own refusal of a request that does not decode.
  bool refused_by_decoding(std::string_view command, json request) {
    const auto reply = fixture_.call_request(command, std::move(request));
    return !reply.answer.ok && reply.plain_failure().starts_with("invalid args `request` for command");
  }

  testing::TempDir data_;
  testing::TempDir folder_;
  testing::TempDir other_folder_;
  testing::TempDir hidden_folder_;
  std::shared_ptr<core::ApplicationState> state_ = workspaces::test::open_state(data_);
  testing::CommandFixture fixture_;
};

TEST_F(CommentCommandTest, ANewThreadIsAnsweredWholeInItsFixedOrder) {
  auto with_content = create_request();
  with_content["content"] = lib_rs;
  EXPECT_TRUE(refused_by_decoding(create_command, with_content));
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_file_comment_threads"), 0);

  const auto reply = fixture_.call_request(create_command, create_request());
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  const auto thread = ordered_json::parse(reply.answer.json);
  EXPECT_EQ(keys_of(thread),
            (std::vector<std::string>{"anchor", "anchorState", "confidence", "createdAt", "id", "messages",
                                      "relativePath", "status", "updatedAt", "workspaceId"}));
  const auto anchor = editor_anchor("src/lib.rs", lib_rs, 3, 4);
  EXPECT_EQ(thread["anchor"].dump(), *serialize_comment_anchor_json(anchor));
  EXPECT_EQ(thread["anchor"]["baseRevision"], revision_of(lib_rs));
  EXPECT_EQ(thread["relativePath"], "src/lib.rs");
  EXPECT_EQ(thread["status"], "open");
  EXPECT_EQ(thread["anchorState"], "active");
  EXPECT_EQ(thread["confidence"], "exact");
  EXPECT_EQ(thread["workspaceId"], "ws");
  EXPECT_TRUE(support::is_uuid_v4(thread["id"].get<std::string>()));
  EXPECT_EQ(thread["createdAt"], thread["updatedAt"]);
  EXPECT_EQ(thread["createdAt"].get<std::string>().size(), 24U);

  ASSERT_EQ(thread["messages"].size(), 1U);
  const auto& message = thread["messages"][0];
  EXPECT_EQ(keys_of(message), (std::vector<std::string>{"author", "body", "createdAt", "id", "sequence", "threadId"}));
  EXPECT_EQ(message["author"], "user");
  EXPECT_EQ(message["body"], "  hi\n");
  EXPECT_EQ(message["sequence"], 0);
  EXPECT_EQ(message["threadId"], thread["id"]);
  EXPECT_EQ(message["createdAt"], thread["createdAt"]);
  EXPECT_EQ(message["id"].get<std::string>(),
            support::to_string(*support::parse_uuid(message["id"].get<std::string>())));

  EXPECT_EQ(list(), json::array({json(thread)}));
}

TEST_F(CommentCommandTest, CreateChecksComeInTheirOrderAndCreateNothing) {
  std::filesystem::create_symlink(other_folder_.path() / "secret.rs", folder_.path() / "src/link.rs");
  std::ofstream(other_folder_.path() / "secret.rs") << lib_rs;
  auto anchor_with = [&](std::string_view path, auto change) {
    json anchor = to_json(editor_anchor(path, lib_rs, 3, 4));
    change(anchor);
    return anchor;
  };
  auto keep = [](json&) {};
  auto line_zero = [](json& a) { a["startLine"] = 0; };
  auto line_zero_old = [](json& a) {
    a["startLine"] = 0;
    a["baseRevision"] = revision_of("an older save");
  };
  struct Case {
    std::string name;
    json request;
    json expected;
  };
  const std::vector<Case> cases{
      {"line 0 on the current revision",
       {{"anchor", anchor_with("src/lib.rs", line_zero)},
        {"body", "b"},
        {"relativePath", "src/lib.rs"},
        {"workspaceId", "ws"}},
       invalid_argument},
      {"line 0 on an old revision",
       {{"anchor", anchor_with("src/lib.rs", line_zero_old)},
        {"body", "b"},
        {"relativePath", "src/lib.rs"},
        {"workspaceId", "ws"}},
       stale},
      {"a removed file",
       {{"anchor", anchor_with("src/gone.rs", keep)},
        {"body", "b"},
        {"relativePath", "src/gone.rs"},
        {"workspaceId", "ws"}},
       file_failed},
      {"a link to a file outside the workspace",
       {{"anchor", anchor_with("src/link.rs", keep)},
        {"body", "b"},
        {"relativePath", "src/link.rs"},
        {"workspaceId", "ws"}},
       file_failed},
      {"an anchor on another file",
       {{"anchor", anchor_with("src/main.rs", keep)},
        {"body", "b"},
        {"relativePath", "src/lib.rs"},
        {"workspaceId", "ws"}},
       invalid_argument},
      {"a path out of the workspace",
       {{"anchor", anchor_with("src/lib.rs", [](json& a) { a["relativePath"] = "../lib.rs"; })},
        {"body", "b"},
        {"relativePath", "../lib.rs"},
        {"workspaceId", "ws"}},
       invalid_argument},
      {"a blank body",
       {{"anchor", anchor_with("src/lib.rs", keep)},
        {"body", " \r\n"},
        {"relativePath", "src/lib.rs"},
        {"workspaceId", "ws"}},
       invalid_argument},
      {"a hidden workspace",
       {{"anchor", anchor_with("src/lib.rs", keep)},
        {"body", "b"},
        {"relativePath", "src/lib.rs"},
        {"workspaceId", "hidden"}},
       invalid_state},
      {"an unknown workspace",
       {{"anchor", anchor_with("src/lib.rs", keep)},
        {"body", "b"},
        {"relativePath", "src/lib.rs"},
        {"workspaceId", "nowhere"}},
       invalid_state},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(create_command, c.request), c.expected) << c.name;
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_file_comment_threads"), 0);
}

TEST_F(CommentCommandTest, AnAnchorDecodesOnlyWithItsFourteenKeysOfTheirTypes) {
  struct Case {
    std::string name;
    void (*change)(json&);
  };
  for (const auto& c : std::vector<Case>{
           {"a line over 32 bits", [](json& a) { a["startLine"] = 4294967296ULL; }},
           {"a negative line", [](json& a) { a["startLine"] = -1; }},
           {"a fraction", [](json& a) { a["startLine"] = 3.0; }},
           {"an exponent", [](json& a) { a["endColumn"] = 1e2; }},
           {"a missing flag", [](json& a) { a.erase("truncated"); }},
           {"a fifteenth key", [](json& a) { a["text"] = "fn main"; }},
           {"a number as text", [](json& a) { a["endLine"] = "4"; }},
           {"a list of the values",
            [](json& a) {
              json values = json::array();
              for (const auto& [key, value] : a.items()) values.push_back(value);
              a = values;
            }},
       }) {
    auto request = create_request();
    c.change(request["anchor"]);
    EXPECT_TRUE(refused_by_decoding(create_command, request)) << c.name;
  }
  auto no_stamp = json{{"body", "b"}, {"threadId", support::new_uuid_text()}, {"workspaceId", "ws"}};
  EXPECT_TRUE(refused_by_decoding(reply_command, no_stamp));
  // 1,000,001 decodes, and is then refused by the rules.
  auto far = create_request();
  far["anchor"]["endLine"] = 1'000'001;
  EXPECT_EQ(failure(create_command, far), invalid_argument);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_file_comment_threads"), 0);
}

TEST_F(CommentCommandTest, TheFirstOfTwoRepliesOnOneStampWins) {
  const json thread = create();
  const json first = answer(reply_command, reply(thread, "first"));
  ASSERT_EQ(first["messages"].size(), 2U);
  EXPECT_EQ(first["messages"][1]["sequence"], 1);
  EXPECT_EQ(first["messages"][1]["body"], "first");
  EXPECT_EQ(first["messages"][1]["createdAt"], first["updatedAt"]);
  EXPECT_GT(first["updatedAt"].get<std::string>(), thread["updatedAt"].get<std::string>());
  EXPECT_EQ(first["createdAt"], thread["createdAt"]);

  EXPECT_EQ(failure(reply_command, reply(thread, "second")), conflict);
  EXPECT_EQ(list()[0]["messages"].size(), 2U);
  EXPECT_EQ(answer(reply_command, reply(first, "second"))["messages"].size(), 3U);
}

TEST_F(CommentCommandTest, AStampAheadOfTheClockAdvancesByOneMillisecond) {
  json thread = create();
  workspaces::test::run_statement(*state_->database,
                                  "UPDATE workspace_file_comment_threads SET updated_at = '2100-01-01T00:00:00.000Z'");
  thread["updatedAt"] = "2100-01-01T00:00:00.000Z";
  EXPECT_EQ(answer(reply_command, reply(thread, "later"))["updatedAt"], "2100-01-01T00:00:00.001Z");
}

TEST_F(CommentCommandTest, AThreadHoldsAtMostFiveHundredMessages) {
  const json thread = create();
  const std::string id = thread["id"];
  for (int sequence = 1; sequence < 500; ++sequence) {
    workspaces::test::run_statement(
        *state_->database,
        "INSERT INTO workspace_file_comment_messages (id, thread_id, sequence, author, body, created_at) "
        "VALUES (?, ?, ?, 'assistant', 'noted', '2025-01-01T00:00:00.000Z')",
        support::new_uuid_text(), id, static_cast<std::int64_t>(sequence));
  }
  EXPECT_EQ(failure(reply_command, reply(thread, "one more")), invalid_argument);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_file_comment_messages"), 500);
  const json kept = list()[0];
  EXPECT_EQ(kept["messages"].size(), 500U);
  EXPECT_EQ(kept["updatedAt"], thread["updatedAt"]);  // the stamp went back with the refusal
}

TEST_F(CommentCommandTest, StatusChangesAndDeletesNeedTheCurrentStamp) {
  const json thread = create();
  auto resolve = stamp_request(thread);
  resolve["status"] = "resolved";
  const json resolved = answer(status_command, resolve);
  EXPECT_EQ(resolved["status"], "resolved");
  EXPECT_NE(resolved["updatedAt"], thread["updatedAt"]);
  EXPECT_EQ(failure(status_command, resolve), conflict);
  auto closed = stamp_request(resolved);
  closed["status"] = "closed";
  EXPECT_EQ(failure(status_command, closed), invalid_argument);

  EXPECT_EQ(failure(delete_command, stamp_request(thread)), conflict);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_file_comment_threads"), 1);
  EXPECT_EQ(answer(delete_command, stamp_request(resolved)), true);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_file_comment_threads"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_file_comment_messages"), 0);
  EXPECT_EQ(failure(delete_command, stamp_request(resolved)), not_found);
}

TEST_F(CommentCommandTest, AThreadIsReachedOnlyThroughItsOwnWorkspace) {
  const json thread = create();
  EXPECT_EQ(failure(reply_command, reply(thread, "hi", "other")), invalid_state);
  EXPECT_EQ(failure(delete_command, stamp_request(thread, "other")), invalid_state);
  auto not_uuid = reply(thread, "hi");
  not_uuid["threadId"] = "thread-1";
  EXPECT_EQ(failure(reply_command, not_uuid), invalid_argument);
  auto unknown = reply(thread, "hi");
  unknown["threadId"] = support::new_uuid_text();
  EXPECT_EQ(failure(reply_command, unknown), not_found);
  workspaces::test::run_sql(*state_->database, "UPDATE workspaces SET is_visible = 0 WHERE id = 'ws'");
  EXPECT_EQ(failure(reply_command, reply(thread, "hi")), invalid_state);
}

TEST_F(CommentCommandTest, AnAnchorUpdateStaysOnItsFileAndItsCurrentRevision) {
  const json thread = create();
  auto update = [&](const CommentAnchor& anchor, std::string_view state = "active") {
    auto request = stamp_request(thread);
    request["anchor"] = to_json(anchor);
    request["anchorState"] = state;
    request["confidence"] = "high";
    return request;
  };
  EXPECT_EQ(failure(anchor_command, update(editor_anchor("src/main.rs", lib_rs, 3, 4))), invalid_argument);
  EXPECT_EQ(failure(anchor_command, update(editor_anchor("src/lib.rs", "old text\n", 1, 1))), stale);
  EXPECT_EQ(failure(anchor_command, update(editor_anchor("src/lib.rs", lib_rs, 2, 2), "lost")), invalid_argument);
  const json moved = answer(anchor_command, update(editor_anchor("src/lib.rs", lib_rs, 2, 2), "stale"));
  EXPECT_EQ(moved["anchor"]["startLine"], 2);
  EXPECT_EQ(moved["anchorState"], "stale");
  EXPECT_EQ(moved["confidence"], "high");
  EXPECT_EQ(moved["messages"].size(), 1U);
  EXPECT_EQ(failure(anchor_command, update(editor_anchor("src/lib.rs", lib_rs, 2, 2))), conflict);
  std::filesystem::remove(folder_.path() / "src/lib.rs");
  EXPECT_EQ(failure(anchor_command, update(editor_anchor("src/lib.rs", lib_rs, 2, 2))), file_failed);
}

TEST_F(CommentCommandTest, ListingChecksItsLimitAndTheFileAndPutsTheLatestFirst) {
  EXPECT_EQ(list(), json::array());
  const json older = create();
  const json newer = create();
  EXPECT_EQ(list()[0]["id"], newer["id"]);
  const json replied = answer(reply_command, reply(older, "bump"));
  const json listed = list();
  ASSERT_EQ(listed.size(), 2U);
  EXPECT_EQ(listed[0]["id"], replied["id"]);
  EXPECT_EQ(list(1).size(), 1U);
  EXPECT_EQ(list(500).size(), 2U);
  EXPECT_EQ(list(nullptr, "src\\main.rs"), json::array());

  for (const json& limit : {json(0), json(-1), json(501)}) {
    EXPECT_EQ(failure(list_command, {{"limit", limit}, {"relativePath", "src/lib.rs"}, {"workspaceId", "ws"}}),
              invalid_argument)
        << limit;
  }
  EXPECT_TRUE(
      refused_by_decoding(list_command, {{"limit", 2.5}, {"relativePath", "src/lib.rs"}, {"workspaceId", "ws"}}));
  EXPECT_EQ(answer(list_command, {{"limit", nullptr}, {"relativePath", "src/lib.rs"}, {"workspaceId", "ws"}}).size(),
            2U);
  EXPECT_EQ(failure(list_command, {{"relativePath", "src/lib.rs"}, {"workspaceId", "hidden"}}), invalid_state);

  // One unreadable row fails the whole listing.
  workspaces::test::run_statement(*state_->database,
                                  "UPDATE workspace_file_comment_threads SET anchor_json = '{}' WHERE id = ?",
                                  older["id"].get<std::string>());
  EXPECT_EQ(failure(list_command, {{"relativePath", "src/lib.rs"}, {"workspaceId", "ws"}}), invalid_argument);

  std::filesystem::remove(folder_.path() / "src/lib.rs");
  EXPECT_EQ(failure(list_command, {{"relativePath", "src/lib.rs"}, {"workspaceId", "ws"}}), file_failed);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_file_comment_threads"), 2);
}

TEST_F(CommentCommandTest, AClientKeepsTheCommentOnItsLinesAcrossAnEdit) {
  const json created = create();
  // Three lines inserted at the top, saved.
  const std::string edited = std::string("// one\n// two\n// three\n") + std::string(lib_rs);
  write("src/lib.rs", edited);

  const json listed = list();
  ASSERT_EQ(listed.size(), 1U);
  auto thread = record_reader(support::Tag<FileCommentThread>{}).read(listed[0]);
  ASSERT_TRUE(thread) << thread.error().text;
  const auto relocation = relocate_comment_anchor(thread->anchor, edited, revision_of(edited));
  EXPECT_EQ(relocation.status, AnchorRelocationStatus::remapped);
  const auto verdict = comment_anchor_verdict(*thread, relocation);
  ASSERT_TRUE(verdict.store);

  auto request = stamp_request(created);
  request["anchor"] = to_json(verdict.anchor);
  request["anchorState"] = comment_word(verdict.anchor_state);
  request["confidence"] = comment_word(verdict.confidence);
  const json stored = answer(anchor_command, request);
  EXPECT_EQ(stored["anchor"]["startLine"], 6);
  EXPECT_EQ(stored["anchor"]["endLine"], 7);
  EXPECT_EQ(stored["anchorState"], "active");
  EXPECT_EQ(stored["confidence"], "exact");

  // Listed again, the stored anchor is where the client finds it: nothing to store.
  auto again = record_reader(support::Tag<FileCommentThread>{}).read(list()[0]);
  ASSERT_TRUE(again);
  EXPECT_FALSE(
      comment_anchor_verdict(*again, relocate_comment_anchor(again->anchor, edited, revision_of(edited))).store);
}

TEST_F(CommentCommandTest, AJobThatEndsWithoutAResultAnswersTheRuntimeFailure) {
  fixture_.runtime().blocking().stop();
  EXPECT_EQ(failure(list_command, {{"relativePath", "src/lib.rs"}, {"workspaceId", "ws"}}), runtime_failed);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_file_comment_threads"), 0);
}

}  // namespace
}  // namespace brindlemoor::comments
