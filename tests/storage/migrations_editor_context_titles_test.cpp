#include "storage/migrations/editor_context_titles.hpp"

#include "storage/engine/database.hpp"
#include "storage/migrations/schema.hpp"

#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::storage {
namespace {

using nlohmann::json;

constexpr std::string_view review_prompt =
    "Review the selected code for correctness, regressions, security, and missing tests.";
constexpr std::string_view edit_prompt = "Propose a focused edit for the selected code.";
constexpr std::string_view plan_prompt =
    "Create a concise implementation plan for improving or changing the selected code.";
constexpr std::string_view ask_prompt = "Explain the selected code and answer the user's question about it.";
constexpr std::string_view agent_prompt = "Work on the selected code as the starting point for this task.";
constexpr std::string_view comment_marker = "Use the existing editor Agent action to address this comment.";

// How older builds titled these threads: the prompt cut to 80 characters and
// an ellipsis.
std::string old_title(std::string_view prompt) { return std::string(prompt.substr(0, 80)) + "\u2026"; }

std::string context_payload(std::string_view action, std::string_view relative_path) {
  return json{{"editorContext", {{"action", action}, {"relativePath", relative_path}, {"startLine", 3}}}}.dump();
}

struct Thread {
  std::string id;
  std::string title;
  std::string message;
  std::string payload;
  int custom = 0;
};

class EditorContextTitles : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(dir / "titles.sqlite");
    ASSERT_TRUE(opened);
    auto applied = (*opened)->execute_batch(schema_text());
    ASSERT_TRUE(applied) << applied.error().detail;
    ASSERT_TRUE(
        (*opened)->execute_batch("PRAGMA foreign_keys = ON;"
                                 "INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) "
                                 "VALUES ('w', 'C:\\w', 'w', 'main', 'abc', '2024-01-01T00:00:00.000Z')"));
    handle = std::make_shared<DatabaseHandle>(dir / "titles.sqlite", std::move(*opened));
  }

  void add_thread(const Thread& thread) {
    {
      auto db = lock_database(*handle);
      ASSERT_TRUE(db);
      auto inserted = db->connection().execute(
          "INSERT INTO workspace_threads (id, workspace_id, tab_id, provider, title, permission_mode, status, "
          "worktree_path, branch_name, base_commit, created_at, updated_at, title_is_custom) "
          "VALUES (?, 'w', 'tab', 'codex', ?, 'default', 'idle', '', '', '', '2024-01-01', '2024-01-01', ?)",
          thread.id, thread.title, thread.custom);
      ASSERT_TRUE(inserted) << inserted.error().detail;
    }
    add_event(thread.id, 1, "user-message", thread.message, thread.payload);
  }

  void add_event(const std::string& thread_id, int sequence, std::string_view kind, std::string_view text,
                 std::string_view payload) {
    auto db = lock_database(*handle);
    ASSERT_TRUE(db);
    auto inserted = db->connection().execute(
        "INSERT INTO workspace_thread_events (id, thread_id, sequence, occurred_at, kind, text, payload_json) "
        "VALUES (?, ?, ?, '2024-01-01', ?, ?, ?)",
        thread_id + "-" + std::to_string(sequence), thread_id, sequence, kind, text, payload);
    ASSERT_TRUE(inserted) << inserted.error().detail;
  }

  std::string title_of(const std::string& id) {
    auto db = lock_database(*handle);
    auto row = db->connection().prepare("SELECT title FROM workspace_threads WHERE id = ?");
    EXPECT_TRUE(row && row->bind_all(id) && row->step().value_or(false));
    return row->text(0).value();
  }

  void migrate() {
    auto migrated = migrate_editor_context_titles(*handle);
    ASSERT_TRUE(migrated) << migrated.error().detail;
  }

  testing::TempDir dir;
  std::shared_ptr<DatabaseHandle> handle;
};

TEST_F(EditorContextTitles, TitlesThreadsWithTheActionAndTheFile) {
  const std::string main_rs = context_payload("agent", "src/app/main.rs");
  const std::string p = std::string(agent_prompt);
  struct Case {
    Thread thread;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"review", old_title(review_prompt), std::string(review_prompt) + " Check it.",
        context_payload("review", "src/app/main.rs")},
       "Review main.rs"},
      {{"plan", old_title(plan_prompt), std::string(plan_prompt), context_payload("plan", "src\\lib\\util.ts")},
       "Plan changes to util.ts"},
      // Prompts of 80 characters or fewer were stored whole, with or without the ellipsis.
      {{"edit", std::string(edit_prompt), std::string(edit_prompt), context_payload("inline-edit", "main.rs")},
       "Edit main.rs"},
      {{"ask", old_title(ask_prompt), std::string(ask_prompt), context_payload("ask", "lib/a.py")}, "Explain a.py"},
      {{"agent-detail", old_title(agent_prompt), p + " fix the null check\nand then\nmore lines", main_rs},
       "fix the null check \u00B7 main.rs"},
      {{"agent-bare", old_title(agent_prompt), p + "  \n ", main_rs}, "Update main.rs"},
      {{"agent-other-text", old_title(agent_prompt), "Something else entirely", main_rs}, "Update main.rs"},
      {{"agent-comment", old_title(agent_prompt),
        p + "\n" + std::string(comment_marker) + "\nFile: main.rs\n   Body: use &lt;T&gt; &amp;&amp; &amp;lt;\nEnd",
        main_rs},
       "use <T> && &lt; \u00B7 main.rs"},
      {{"agent-comment-without-body", old_title(agent_prompt),
        p + " " + std::string(comment_marker) + "\nBody:missing space\n  Body: \nBody: late", main_rs},
       "Update main.rs"},
      // U+0085 is white space and a control character; U+0001 and U+0090 are only controls.
      {{"white-space-and-controls", old_title(agent_prompt),
        p + " a \t b\u00A0\u2003c\x01"
            "d\xC2\x85"
            "e\xC2\x90"
            "f",
        main_rs},
       "a b cd ef \u00B7 main.rs"},
  };
  for (const auto& c : cases) add_thread(c.thread);
  migrate();
  for (const auto& c : cases) EXPECT_EQ(title_of(c.thread.id), c.expected) << c.thread.id;
}

TEST_F(EditorContextTitles, CutsFileNamesAndDetailsWithoutSplittingCharacters) {
  const std::string long_name(80, 'n');
  const std::string long_detail(70, 'd');
  // 57 bytes and one two-byte character that would end at byte 59.
  const std::string crossing = std::string(57, 'x') + "\u00E9";
  const std::string p = std::string(agent_prompt);
  add_thread({"name", old_title(review_prompt), "", context_payload("review", "src/" + long_name)});
  add_thread({"detail", old_title(agent_prompt), p + " " + long_detail, context_payload("agent", "a.rs")});
  add_thread({"crossing", old_title(agent_prompt), p + " " + crossing, context_payload("agent", "a.rs")});
  migrate();
  EXPECT_EQ(title_of("name"), "Review " + long_name.substr(0, 55));
  EXPECT_EQ(title_of("detail"), long_detail.substr(0, 58) + " \u00B7 a.rs");
  EXPECT_EQ(title_of("crossing"), std::string(57, 'x') + " \u00B7 a.rs");
}

TEST_F(EditorContextTitles, LeavesOtherThreadsAlone) {
  const std::string review = context_payload("review", "main.rs");
  std::string one_off = old_title(review_prompt);
  one_off[0] = 'r';
  const std::vector<Thread> threads = {
      {"custom", old_title(review_prompt), "", review, 1},
      {"one-character-off", one_off, "", review},
      {"whole-long-prompt", std::string(review_prompt), "", review},
      {"unknown-action", old_title(review_prompt), "", context_payload("refactor", "main.rs")},
      {"path-not-text", old_title(review_prompt), "", R"({"editorContext":{"action":"review","relativePath":7}})"},
      {"no-path", old_title(review_prompt), "", R"({"editorContext":{"action":"review"}})"},
      {"context-not-object", old_title(review_prompt), "", R"({"editorContext":"review"})"},
      {"no-context", old_title(review_prompt), "", "{}"},
      {"malformed-payload", old_title(review_prompt), "", "{\"editorContext\":{"},
  };
  for (const auto& thread : threads) add_thread(thread);
  // Only the first user message counts: a later one with a context does not.
  add_thread({"later-context", old_title(review_prompt), "", "{}"});
  add_event("later-context", 2, "user-message", "", review);
  // A thread that qualifies, to show that the others did not stop the run.
  add_thread({"qualifies", old_title(review_prompt), "", review});

  migrate();
  for (const auto& thread : threads) EXPECT_EQ(title_of(thread.id), thread.title) << thread.id;
  EXPECT_EQ(title_of("later-context"), old_title(review_prompt));
  EXPECT_EQ(title_of("qualifies"), "Review main.rs");
}

TEST_F(EditorContextTitles, ASecondStartUpChangesNoTitle) {
  add_thread(
      {"agent", old_title(agent_prompt), std::string(agent_prompt) + " tidy up", context_payload("agent", "x/y.rs")});
  migrate();
  EXPECT_EQ(title_of("agent"), "tidy up \u00B7 y.rs");
  migrate();
  EXPECT_EQ(title_of("agent"), "tidy up \u00B7 y.rs");
}

}  // namespace
}  // namespace brindlemoor::storage
