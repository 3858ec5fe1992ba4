#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "fixtures/temp_dir.hpp"
#include "repo_index/index_storage.hpp"
#include "storage/engine/query_value.hpp"
#include "workspaces/workspace_test_support.hpp"

namespace brindlemoor::repo_index {
namespace {

using storage::StorageErrorKind;

ExtractedFileIndex file(std::string path, std::vector<IndexedSymbol> symbols, std::vector<IndexedImport> imports) {
  return {std::move(path), IndexLanguage::rust, std::move(symbols), std::move(imports)};
}

class IndexStorageTest : public ::testing::Test {
 protected:
  IndexStorageTest() {
    workspaces::test::insert_workspace(database(), workspaces::test::StoredRow("ws"));
    workspaces::test::insert_workspace(database(), workspaces::test::StoredRow("hidden").hidden());
  }
  storage::DatabaseHandle& database() { return *state_->database; }
  std::int64_t count(std::string_view table) {
    auto db = storage::lock_database(database());
    auto counted = storage::query_int64(db->connection(), "SELECT COUNT(*) FROM " + std::string(table));
    EXPECT_TRUE(counted);
    return counted ? *counted : -1;
  }
  std::vector<std::string> texts(std::string_view sql) {
    auto db = storage::lock_database(database());
    auto rows = db->connection().prepare(sql);
    auto all = rows->texts();
    EXPECT_TRUE(all);
    return all ? *all : std::vector<std::string>{};
  }
  auto write(const ExtractedFileIndex& index, std::string_view workspace = "ws") {
    return write_indexed_file(database(), workspace, index, "rev", 10, "indexed", std::nullopt);
  }

  testing::TempDir data_;
  std::shared_ptr<core::ApplicationState> state_ = workspaces::test::open_state(data_);
};

TEST_F(IndexStorageTest, ASecondWriteReplacesTheFilesRows) {
  ASSERT_TRUE(write(file("a.rs", {{"one", "function", 1, 1, 1, 5}, {"two", "struct", 2, 1, 2, 9}},
                         {{"use", "x", 1}, {"use", "y", 2}})));
  auto second = write(file("a.rs", {{"three", "enum", 4, 1, 4, 2}}, {}));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->language, "rust");
  EXPECT_EQ(second->status, "indexed");
  EXPECT_TRUE(second->updated_at.ends_with("+00:00")) << second->updated_at;
  EXPECT_EQ(texts("SELECT symbol_id || ':' || name FROM workspace_index_symbols"), std::vector<std::string>{"0:three"});
  EXPECT_EQ(count("workspace_index_imports"), 0);
  EXPECT_EQ(texts("SELECT parser_version FROM workspace_index_files"), std::vector<std::string>{"tree-sitter-0.24"});
}

TEST_F(IndexStorageTest, RefusedWritesTouchNothing) {
  const auto index = file("a.rs", {{"f", "function", 1, 1, 1, 2}}, {});
  struct Case {
    std::string_view workspace;
    std::string path;
    std::string revision;
    std::string_view status;
    std::int64_t size;
  };
  const std::vector<Case> cases = {
      {"hidden", "a.rs", "rev", "indexed", 1},
      {"gone", "a.rs", "rev", "indexed", 1},
      {"ws", "a.rs", std::string(129, 'r'), "indexed", 1},
      {"ws", "a.rs", "rev", "error", 1},
      {"ws", "a.rs", "rev", "indexed", -1},
      {"ws", "a/../b.rs", "rev", "indexed", 1},
      {"ws", "c:a.rs", "rev", "indexed", 1},
      {"ws", "/a.rs", "rev", "indexed", 1},
      {"ws", "a//b.rs", "rev", "indexed", 1},
      {"a/b", "a.rs", "rev", "indexed", 1},
  };
  for (const auto& c : cases) {
    auto target = index;
    target.relative_path = c.path;
    auto written = write_indexed_file(database(), c.workspace, target, c.revision, c.size, c.status, std::nullopt);
    ASSERT_FALSE(written) << c.workspace << " " << c.path << " " << c.status;
    EXPECT_EQ(written.error().kind, StorageErrorKind::InvalidInput);
  }
  EXPECT_EQ(count("workspace_index_files"), 0);
  EXPECT_EQ(count("workspace_index_symbols"), 0);
}

TEST_F(IndexStorageTest, DeletingAFileOrItsWorkspaceTakesItsSymbolsAndImports) {
  ASSERT_TRUE(write(file("a.rs", {{"f", "function", 1, 1, 1, 2}}, {{"use", "x", 1}})));
  ASSERT_TRUE(write(file("b.rs", {{"g", "function", 1, 1, 1, 2}}, {{"use", "y", 1}})));
  EXPECT_EQ(delete_indexed_file(database(), "ws", "a.rs"), true);
  EXPECT_EQ(delete_indexed_file(database(), "ws", "a.rs"), false);
  EXPECT_EQ(texts("SELECT name FROM workspace_index_symbols"), std::vector<std::string>{"g"});
  workspaces::test::run_sql(database(), "DELETE FROM workspaces WHERE id = 'ws'");
  EXPECT_EQ(count("workspace_index_files") + count("workspace_index_symbols") + count("workspace_index_imports"), 0);
}

TEST_F(IndexStorageTest, ChangesWrittenTogetherAreStoredAllOrNone) {
  ASSERT_TRUE(write(file("old.rs", {{"old", "function", 1, 1, 1, 2}}, {})));
  ASSERT_TRUE(write(file("a.rs", {{"before", "function", 1, 1, 1, 2}}, {})));
  const auto change = [](std::string path, std::string revision = "rev") -> IndexFileChange {
    return IndexFileWrite{file(std::move(path), {{"f", "function", 1, 1, 1, 2}}, {{"use", "x", 1}}),
                          std::move(revision), 10, "indexed", std::nullopt};
  };
  struct Case {
    std::string_view workspace;
    std::vector<IndexFileChange> changes;
  };
  // One refused change anywhere, or a workspace that is not shown, and nothing moves.
  const std::vector<Case> refused = {
      {"ws", {change("b.rs"), change("c.rs", std::string(129, 'r')), IndexFileRemoval{"old.rs"}}},
      {"ws", {change("b.rs"), IndexFileRemoval{"../old.rs"}}},
      {"hidden", {change("b.rs")}},
      {"gone", {IndexFileRemoval{"old.rs"}}},
  };
  for (const auto& c : refused) {
    auto written = write_index_changes(database(), c.workspace, c.changes);
    ASSERT_FALSE(written) << c.workspace;
    EXPECT_EQ(written.error().kind, StorageErrorKind::InvalidInput);
  }
  const auto rows = [&] {
    return texts("SELECT relative_path || ':' || name FROM workspace_index_symbols ORDER BY relative_path");
  };
  EXPECT_EQ(rows(), (std::vector<std::string>{"a.rs:before", "old.rs:old"}));

  const std::vector<IndexFileChange> changes = {change("a.rs"), IndexFileRemoval{"old.rs"}, change("b.rs")};
  ASSERT_TRUE(write_index_changes(database(), "ws", changes));
  EXPECT_EQ(rows(), (std::vector<std::string>{"a.rs:f", "b.rs:f"}));
  EXPECT_EQ(count("workspace_index_files"), 2);
  EXPECT_EQ(count("workspace_index_imports"), 2);
}

TEST_F(IndexStorageTest, FilesNotSeenAreRemoved) {
  for (const auto* path : {"a.rs", "b.rs", "c.rs"}) ASSERT_TRUE(write(file(path, {}, {})));
  EXPECT_EQ(remove_index_files_not_seen(database(), "ws", {"a.rs", "b.rs", "c.rs"}), 0);
  EXPECT_EQ(remove_index_files_not_seen(database(), "ws", {"b.rs", "new.rs"}), 2);
  EXPECT_EQ(texts("SELECT relative_path FROM workspace_index_files"), std::vector<std::string>{"b.rs"});
  auto refused = remove_index_files_not_seen(database(), "ws", {"../b.rs"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, StorageErrorKind::InvalidInput);
}

}  // namespace
}  // namespace brindlemoor::repo_index
