#include "app/request_records.hpp"
#include "capabilities/request_records.hpp"
#include "comments/editor_context_request.hpp"
#include "connectors/common/request_records.hpp"
#include "files/request_records.hpp"
#include "ipc/request_records.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::ipc {
namespace {

using nlohmann::json;

template <class R>
std::string failure_of(const json& value) {
  auto read = record_reader(Tag<R>{}).read(value);
  return read ? std::string("<read>") : read.error().text;
}

TEST(RequestRecords, ReadTheSameRecordByKeyAndByPosition) {
  auto by_key = record_reader(Tag<WorkspaceIdRequest>{}).read(json{{"workspaceId", "w1"}});
  auto by_position = record_reader(Tag<WorkspaceIdRequest>{}).read(json::array({"w1"}));
  ASSERT_TRUE(by_key && by_position);
  EXPECT_EQ(by_key->id, "w1");
  EXPECT_EQ(by_position->id, "w1");

  auto scale = record_reader(Tag<app::ScaleRequest>{}).read(json{{"factor", 1}});
  ASSERT_TRUE(scale);
  EXPECT_EQ(scale->factor, 1.0);

  auto plugin = record_reader(Tag<capabilities::SavePluginRequest>{})
                    .read(json::array({nullptr, "p", "n", "d", "stdio", nullptr, nullptr, true, false, "ask"}));
  ASSERT_TRUE(plugin);
  EXPECT_TRUE(plugin->configuration.is_null());
  EXPECT_FALSE(plugin->id.has_value());
}

TEST(RequestRecords, TellUndeclaredKeysApartByRecord) {
  const json extra{{"workspaceId", "w"}, {"other", 1}};
  EXPECT_EQ(failure_of<WorkspaceIdRequest>(extra), "<read>");
  EXPECT_EQ(failure_of<IdRequest>(json{{"id", "x"}, {"name", "y"}}), "unknown field `name`, expected `id`");
  EXPECT_EQ(failure_of<capabilities::SaveBindingsRequest>(json{{"x", 1}}),
            "unknown field `x`, expected one of `targetKind`, `targetId`, `skillIds`, `pluginIds`");
  EXPECT_EQ(failure_of<EmptyRequest>(json{{"anything", 1}}), "<read>");
}

TEST(RequestRecords, ReadArraysUpToTheFieldsThatMayBeMissingAtTheEnd) {
  const json full = json::array({"w", "a.txt", "text", "rev", 12});
  for (std::size_t n = 3; n <= 5; ++n) {
    json shorter = json::array();
    for (std::size_t i = 0; i < n; ++i) shorter.push_back(full[i]);
    auto read = record_reader(Tag<files::SaveEditorDraftRequest>{}).read(shorter);
    ASSERT_TRUE(read) << n;
    EXPECT_EQ(read->base_revision.has_value(), n >= 4);
    EXPECT_EQ(read->base_modified_at.has_value(), n >= 5);
  }
  auto object = record_reader(Tag<files::SaveEditorDraftRequest>{})
                    .read(json{{"workspaceId", "w"}, {"relativePath", "a"}, {"content", "c"}, {"unrelated", true}});
  ASSERT_TRUE(object);
  EXPECT_FALSE(object->base_revision || object->base_modified_at);

  auto no_selection = record_reader(Tag<comments::EditorContextRequest>{})
                          .read(json{{"action", "inline-edit"},
                                     {"baseModifiedAt", 1},
                                     {"baseRevision", "r"},
                                     {"prompt", "p"},
                                     {"relativePath", "a"},
                                     {"threadId", "t"},
                                     {"workspaceId", "w"}});
  ASSERT_TRUE(no_selection);
  EXPECT_EQ(no_selection->action, comments::EditorContextAction::inline_edit);
  EXPECT_FALSE(no_selection->selection);
}

TEST(RequestRecords, AnswerTheReaderTexts) {
  struct Case {
    std::string name;
    std::string failure;
    std::string expected;
  };
  const Case cases[] = {
      {"empty array for a one-field record", failure_of<WorkspaceIdRequest>(json::array()),
       "invalid length 0, expected struct WorkspaceIdRequest with 1 element"},
      {"too many elements", failure_of<WorkspaceIdRequest>(json::array({"a", "b"})),
       "invalid length 2, expected fewer elements in array"},
      {"missing field", failure_of<IdRequest>(json::object()), "missing field `id`"},
      {"two of five elements", failure_of<files::SaveEditorDraftRequest>(json::array({"w", "a"})),
       "invalid length 2, expected struct SaveEditorDraftRequest with 5 elements"},
      {"an optional field needs its element", failure_of<capabilities::SaveSkillRequest>(json::array()),
       "invalid length 0, expected struct SaveSkillRequest with 5 elements"},
      {"trailing optionals do not cover a required field after them",
       failure_of<comments::EditorContextRequest>(json::array({"ask", 1, "r", "p", "a"})),
       "invalid length 7, expected struct EditorContextRequest with 9 elements"},
      {"string for a boolean", failure_of<capabilities::BackgroundRequest>(json{{"enabled", "true"}}),
       "invalid type: string \"true\", expected a boolean"},
      {"null record", failure_of<EmptyRequest>(json(nullptr)), "invalid type: null, expected struct EmptyRequest"},
      {"number record", failure_of<IdRequest>(json(2.0)),
       "invalid type: floating point `2.0`, expected struct IdRequest"},
      {"unknown variant", failure_of<comments::EditorContextRequest>(json{{"action", "shout"}}),
       "unknown variant `shout`, expected one of `ask`, `plan`, `inline-edit`, `agent`, `review`"},
      {"agent kinds by identifier", failure_of<connectors::PluginOAuthRequest>(json{{"id", "p"}, {"agent", "Claude"}}),
       "unknown variant `Claude`, expected one of `codex`, `claude`, `opencode`, `gemini`, `copilot`, `aider`, "
       "`goose`, `cline`, `amp`, `cursor`, `droid`, `deepseek`, `grok`, `antigravity`, `omp`, `command-code`, `pi`, "
       "`kilo`"},
      {"configuration must be present",
       failure_of<capabilities::SavePluginRequest>(json{{"pluginId", "p"},
                                                        {"name", "n"},
                                                        {"description", "d"},
                                                        {"transport", "t"},
                                                        {"connected", true},
                                                        {"enabled", true},
                                                        {"toolPolicy", "ask"}}),
       "missing field `configuration`"},
      {"list element",
       failure_of<capabilities::SaveBindingsRequest>(json::array({"k", "t", json::array({1}), json::array()})),
       "invalid type: integer `1`, expected a string"},
      {"list itself",
       failure_of<capabilities::SaveBindingsRequest>(json::array({"k", "t", json::object(), json::array()})),
       "invalid type: map, expected a sequence"},
      {"nested record", failure_of<comments::EditorContextRequest>(json{{"selection", json{{"endColumn", 1}}}}),
       "missing field `endLine`"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.failure, c.expected) << c.name;
}

TEST(RequestRecords, ReadEnumerationsAsAStringOrASingleNullMember) {
  auto read = record_reader(Tag<connectors::PluginOAuthRequest>{})
                  .read(json{{"id", "p"}, {"agent", {{"command-code", nullptr}}}});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->agent, agents::AgentKind::CommandCode);
  EXPECT_EQ(failure_of<connectors::PluginOAuthRequest>(json{{"id", "p"}, {"agent", 3}}),
            "invalid type: integer `3`, expected string or map");
}

TEST(EditorDraftText, ReadsADraftFileAndSaysWhereItIsWrong) {
  auto draft = files::parse_editor_draft(
      "\n {\"workspaceId\":\"w\",\"relativePath\":\"a.txt\",\"content\":\"hi\",\"baseRevision\":null,"
      "\"baseModifiedAt\":7,\"updatedAt\":9}\r\n\t");
  ASSERT_TRUE(draft) << draft.error();
  EXPECT_EQ(draft->content, "hi");
  EXPECT_EQ(draft->base_modified_at, 7U);
  EXPECT_FALSE(draft->base_revision);

  struct Case {
    std::string text;
    std::string expected;
  };
  const std::string valid =
      R"({"workspaceId":"w","relativePath":"a","content":"c","baseRevision":null,"baseModifiedAt":null,"updatedAt":1})";
  const Case cases[] = {
      {valid + "{}", "trailing characters at line 1 column " + std::to_string(valid.size() + 1)},
      {R"({"workspaceId":"w","colour":1})",
       "unknown field `colour`, expected one of `workspaceId`, `relativePath`, "
       "`content`, `baseRevision`, `baseModifiedAt`, `updatedAt` at line 1 column 27"},
      {"{\"workspaceId\":\"w\",\n\"workspaceId\":\"v\"}", "duplicate field `workspaceId` at line 2 column 13"},
      {R"({"workspaceId":"w"})", "missing field `relativePath` at line 1 column 19"},
  };
  for (const auto& c : cases) {
    auto read = files::parse_editor_draft(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.expected);
  }
  auto malformed = files::parse_editor_draft("{\"workspaceId\":");
  ASSERT_FALSE(malformed);
  EXPECT_TRUE(malformed.error().ends_with("at line 1 column 15")) << malformed.error();
}

}  // namespace
}  // namespace brindlemoor::ipc
