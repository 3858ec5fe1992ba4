#include "comments/comment_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "comments/comment_store.hpp"
#include "comments/comment_text.hpp"

namespace brindlemoor::comments {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The value of a check that passed; none when it refused.
template <class T>
std::optional<T> ok(const storage::StorageResult<T>& result) {
  return result ? std::optional<T>(*result) : std::nullopt;
}

CommentAnchor valid_anchor() {
  CommentAnchor anchor;
  anchor.after_fingerprint = "3:20:0a0b0c0d:01020304";
  anchor.after_line_count = 3;
  anchor.base_revision = std::string(64, 'a');
  anchor.before_fingerprint = "0:0:811c9dc5:814a6485";
  anchor.before_line_count = 0;
  anchor.end_column = 3;
  anchor.end_line = 6;
  anchor.relative_path = "src/lib.rs";
  anchor.selected_fingerprint = "2:10:11111111:22222222";
  anchor.selected_signature = "2:66a62a58";
  anchor.selected_line_count = 2;
  anchor.start_column = 9;
  anchor.start_line = 5;
  anchor.truncated = false;
  return anchor;
}

TEST(CommentText, PathsAreNormalisedOrRefused) {
  EXPECT_EQ(ok(validate_comment_relative_path("src\\lib.rs")), "src/lib.rs");
  EXPECT_EQ(ok(validate_comment_relative_path(std::string(4096, 'a'))), std::string(4096, 'a'));
  for (const std::string& refused :
       {std::string("src/./lib.rs"), std::string("src//lib.rs"), std::string("src/"), std::string("/src/lib.rs"),
        std::string("\\src"), std::string("C:lib.rs"), std::string("x:/y"), std::string("src/../lib.rs"),
        std::string(".."), std::string(""), std::string(4097, 'a'), std::string("a\tb"), std::string("a\xC2\x85"),
        std::string("bad\xFF")}) {
    EXPECT_FALSE(validate_comment_relative_path(refused)) << refused;
  }
}

TEST(CommentText, BodiesKeepTheirSpacesAndReadLineEndsAsLf) {
  struct Case {
    std::string body;
    std::string stored;  // empty: refused
  };
  for (const auto& c : std::vector<Case>{
           {"  hi\r\n", "  hi\n"},
           {"a\rb", "a\nb"},
           {"a\r\r\nb", "a\n\nb"},
           {"tab\there", "tab\there"},
           {" \n\t\r\n ", ""},
           {"no\xC2\x85", ""},
           {std::string("nul\0", 4), ""},
           {"bell\a", ""},
           {std::string(8192, 'x'), std::string(8192, 'x')},
           {std::string(8193, 'x'), ""},
           {std::string(8191, 'x') + "\r\n", std::string(8191, 'x') + "\n"},  // counted after normalising
       }) {
    const auto body = normalize_comment_body(c.body);
    if (c.stored.empty()) {
      EXPECT_FALSE(body) << c.body.substr(0, 20);
    } else {
      EXPECT_EQ(ok(body), c.stored);
    }
  }
}

TEST(CommentText, IdentifiersAndStamps) {
  EXPECT_TRUE(validate_comment_identifier("ws-1"));
  EXPECT_TRUE(validate_comment_identifier(std::string(200, 'w')));
  for (const std::string& refused :
       {std::string("a/b"), std::string("a\\b"), std::string(201, 'w'), std::string(""), std::string("a\nb")}) {
    EXPECT_FALSE(validate_comment_identifier(refused)) << refused;
  }
  EXPECT_TRUE(validate_comment_id(std::string(128, 's')));
  EXPECT_FALSE(validate_comment_id(std::string(129, 's')));
  EXPECT_FALSE(validate_comment_id(""));
  EXPECT_TRUE(is_bounded_plain_text("a b", 3));
  EXPECT_FALSE(is_bounded_plain_text("a\x7F", 3));
}

TEST(CommentRecords, VocabulariesAreExactAndCaseSensitive) {
  EXPECT_EQ(ok(parse_comment_status("resolved")), CommentStatus::resolved);
  EXPECT_EQ(ok(parse_comment_anchor_state("ambiguous")), CommentAnchorState::ambiguous);
  EXPECT_EQ(ok(parse_comment_anchor_confidence("medium")), CommentConfidence::medium);
  EXPECT_EQ(ok(parse_comment_author("assistant")), CommentAuthor::assistant);
  EXPECT_FALSE(parse_comment_status("Open"));
  EXPECT_FALSE(parse_comment_anchor_state("active "));
  EXPECT_FALSE(parse_comment_anchor_confidence(""));
  EXPECT_FALSE(parse_comment_author("agent"));
}

TEST(CommentRecords, AnchorRules) {
  struct Case {
    std::string name;
    void (*change)(CommentAnchor&);
    bool valid;
  };
  const std::vector<Case> cases{
      {"as taken", [](CommentAnchor&) {}, true},
      {"start after end on one line", [](CommentAnchor& a) { a.end_line = 5; }, false},
      {"the same columns on the next line", [](CommentAnchor& a) { a.end_line = 6; }, true},
      {"a one-character range", [](CommentAnchor& a) { a.end_line = 5, a.end_column = 9; }, true},
      {"no selected line", [](CommentAnchor& a) { a.selected_line_count = 0; }, false},
      {"81 selected lines", [](CommentAnchor& a) { a.selected_line_count = 81; }, false},
      {"80 selected lines", [](CommentAnchor& a) { a.selected_line_count = 80; }, true},
      {"4 lines before", [](CommentAnchor& a) { a.before_line_count = 4; }, false},
      {"4 lines after", [](CommentAnchor& a) { a.after_line_count = 4; }, false},
      {"an empty fingerprint", [](CommentAnchor& a) { a.after_fingerprint.clear(); }, false},
      {"a 129-byte signature", [](CommentAnchor& a) { a.selected_signature.assign(129, 's'); }, false},
      {"a 128-byte signature", [](CommentAnchor& a) { a.selected_signature.assign(128, 's'); }, true},
      {"a 257-byte revision", [](CommentAnchor& a) { a.base_revision.assign(257, 'r'); }, false},
      {"a 256-byte revision", [](CommentAnchor& a) { a.base_revision.assign(256, 'r'); }, true},
      {"a line feed in a fingerprint", [](CommentAnchor& a) { a.before_fingerprint = "a\nb"; }, false},
      {"line 0", [](CommentAnchor& a) { a.start_line = 0; }, false},
      {"column 1,000,001", [](CommentAnchor& a) { a.end_column = 1'000'001; }, false},
      {"line 1,000,000", [](CommentAnchor& a) { a.end_line = 1'000'000; }, true},
      {"a path with ..", [](CommentAnchor& a) { a.relative_path = "../lib.rs"; }, false},
  };
  for (const auto& c : cases) {
    auto anchor = valid_anchor();
    c.change(anchor);
    EXPECT_EQ(validate_comment_anchor(anchor).has_value(), c.valid) << c.name;
    EXPECT_EQ(serialize_comment_anchor_json(anchor).has_value(), c.valid) << c.name;
  }
}

TEST(CommentRecords, TheStoredAnchorKeepsItsKeyOrderAndReadsBackTheSame) {
  const auto text = serialize_comment_anchor_json(valid_anchor());
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"afterFingerprint":"3:20:0a0b0c0d:01020304","afterLineCount":3,"baseRevision":")" +
                       std::string(64, 'a') +
                       R"(","beforeFingerprint":"0:0:811c9dc5:814a6485","beforeLineCount":0,"endColumn":3,"endLine":6,)"
                       R"("relativePath":"src/lib.rs","selectedFingerprint":"2:10:11111111:22222222",)"
                       R"("selectedSignature":"2:66a62a58","selectedLineCount":2,"startColumn":9,"startLine":5,)"
                       R"("truncated":false})");
  EXPECT_EQ(ok(serialize_comment_anchor_json(valid_anchor())), ok(text));  // byte for byte
  EXPECT_EQ(ok(parse_comment_anchor_json(*text)), valid_anchor());
}

TEST(CommentRecords, AStoredAnchorThatDoesNotFitIsInvalidInput) {
  const json stored = json::parse(*serialize_comment_anchor_json(valid_anchor()));
  auto changed = [&](auto change) {
    json copy = stored;
    change(copy);
    return copy.dump();
  };
  const std::string text = stored.dump();
  for (const auto& [name, bad] : std::vector<std::pair<std::string, std::string>>{
           {"a fifteenth key", changed([](json& j) { j["extra"] = 1; })},
           {"a missing key", changed([](json& j) { j.erase("truncated"); })},
           {"a negative number", changed([](json& j) { j["startLine"] = -1; })},
           {"a number over 32 bits", changed([](json& j) { j["endColumn"] = 4294967296ULL; })},
           {"a fraction", changed([](json& j) { j["endLine"] = 6.0; })},
           {"a text for a flag", changed([](json& j) { j["truncated"] = "false"; })},
           {"a key written twice", text.substr(0, text.size() - 1) + R"(,"startLine":5})"},
           {"not an object", "[]"},
           {"not JSON", "{"},
           {"a failing rule", changed([](json& j) { j["selectedLineCount"] = 81; })},
           {"over 12,288 bytes", std::string(12'289, ' ') + text},
       }) {
    const auto read = parse_comment_anchor_json(bad);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error().kind, storage::StorageErrorKind::InvalidInput) << name;
  }
}

StoredCommentThread valid_row() {
  return {"7e0e8a57-4c1d-4b43-9f2f-0a4b5c6d7e8f",
          "ws",
          "src/lib.rs",
          "open",
          "active",
          "exact",
          *serialize_comment_anchor_json(valid_anchor()),
          "2025-01-01T00:00:00.000Z",
          "2025-01-01T00:00:01.000Z"};
}

TEST(CommentRecords, AThreadRowPassesEveryRuleOrFails) {
  const auto thread = comment_thread_from_row(valid_row());
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->anchor, valid_anchor());
  EXPECT_EQ(thread->status, CommentStatus::open);
  EXPECT_TRUE(thread->messages.empty());
  auto braces = valid_row();
  braces.id = "{7E0E8A57-4C1D-4B43-9F2F-0A4B5C6D7E8F}";
  EXPECT_TRUE(comment_thread_from_row(braces));  // any standard UUID form

  struct Case {
    std::string name;
    void (*change)(StoredCommentThread&);
  };
  for (const auto& c : std::vector<Case>{
           {"an id that is no UUID", [](StoredCommentThread& r) { r.id = "thread-1"; }},
           {"a workspace id with a slash", [](StoredCommentThread& r) { r.workspace_id = "a/b"; }},
           {"a path with a doubled separator", [](StoredCommentThread& r) { r.relative_path = "src//lib.rs"; }},
           {"an unknown status", [](StoredCommentThread& r) { r.status = "closed"; }},
           {"an unknown anchor state", [](StoredCommentThread& r) { r.anchor_state = "lost"; }},
           {"an unknown confidence", [](StoredCommentThread& r) { r.confidence = "EXACT"; }},
           {"an anchor that is no anchor", [](StoredCommentThread& r) { r.anchor_json = "{}"; }},
       }) {
    auto row = valid_row();
    c.change(row);
    const auto read = comment_thread_from_row(row);
    ASSERT_FALSE(read) << c.name;
    EXPECT_EQ(read.error().kind, storage::StorageErrorKind::InvalidInput) << c.name;
  }
}

TEST(CommentRecords, AMessageRowPassesEveryRuleOrFails) {
  const StoredCommentMessage row{"0b7f5a6e-2d3c-4e1f-8a9b-0c1d2e3f4a5b",
                                 "7e0e8a57-4c1d-4b43-9f2f-0a4b5c6d7e8f",
                                 3,
                                 "system",
                                 "  stored as is \n",
                                 "2025-01-01T00:00:00.000Z"};
  const auto message = comment_message_from_row(row);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->author, CommentAuthor::system);
  EXPECT_EQ(message->body, "  stored as is \n");
  struct Case {
    std::string name;
    void (*change)(StoredCommentMessage&);
  };
  for (const auto& c : std::vector<Case>{
           {"a negative sequence", [](StoredCommentMessage& r) { r.sequence = -1; }},
           {"an unknown author", [](StoredCommentMessage& r) { r.author = "bot"; }},
           {"a blank body", [](StoredCommentMessage& r) { r.body = " \n "; }},
           {"a thread id that is no UUID", [](StoredCommentMessage& r) { r.thread_id = "t"; }},
           {"an empty time", [](StoredCommentMessage& r) { r.created_at.clear(); }},
       }) {
    auto bad = row;
    c.change(bad);
    EXPECT_FALSE(comment_message_from_row(bad)) << c.name;
  }
}

TEST(CommentRecords, TheThreadIsWrittenInItsFixedOrder) {
  FileCommentThread thread = *comment_thread_from_row(valid_row());
  thread.messages.push_back(
      {CommentAuthor::user, "hi", "2025-01-01T00:00:00.000Z", "0b7f5a6e-2d3c-4e1f-8a9b-0c1d2e3f4a5b", 0, thread.id});
  const ordered_json written = serialize_file_comment_thread(thread);
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"anchor", "anchorState", "confidence", "createdAt", "id", "messages",
                                            "relativePath", "status", "updatedAt", "workspaceId"}));
  EXPECT_EQ(written["anchor"].dump(), *serialize_comment_anchor_json(valid_anchor()));
  EXPECT_EQ(written["messages"][0].dump(), R"({"author":"user","body":"hi","createdAt":"2025-01-01T00:00:00.000Z",)"
                                           R"("id":"0b7f5a6e-2d3c-4e1f-8a9b-0c1d2e3f4a5b","sequence":0,)"
                                           R"("threadId":"7e0e8a57-4c1d-4b43-9f2f-0a4b5c6d7e8f"})");
}

TEST(CommentStamps, TheNextStampIsAfterTheExpectedOneAndNeverBeforeNow) {
  struct Case {
    std::string_view expected, now, next;
  };
  for (const auto& c : std::vector<Case>{
           {"2025-01-01T00:00:00.000Z", "2025-06-01T12:00:00.250Z", "2025-06-01T12:00:00.250Z"},
           {"2025-01-01T00:00:00.999Z", "2025-01-01T00:00:00.999Z", "2025-01-01T00:00:01.000Z"},
           {"2030-01-01T00:00:00.000Z", "2025-01-01T00:00:00.000Z", "2030-01-01T00:00:00.001Z"},
           {"2025-01-01T01:00:00.000+01:00", "2024-01-01T00:00:00.000Z", "2025-01-01T00:00:00.001Z"},
       }) {
    EXPECT_EQ(ok(next_comment_timestamp(c.expected, c.now)), c.next) << c.expected;
  }
  EXPECT_FALSE(next_comment_timestamp("yesterday", "2025-01-01T00:00:00.000Z"));
  EXPECT_FALSE(next_comment_timestamp("2025-01-01T00:00:00.000Z", ""));
}

}  // namespace
}  // namespace brindlemoor::comments
