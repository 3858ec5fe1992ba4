#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fixtures/temp_dir.hpp"
#include "repo_index/index_write_batch.hpp"
#include "workspaces/workspace_test_support.hpp"

namespace brindlemoor::repo_index {
namespace {

IndexFileWrite indexed(std::string path, std::string revision = "rev") {
  return {{std::move(path), IndexLanguage::rust, {{"f", "function", 1, 1, 1, 2}}, {}},
          std::move(revision),
          10,
          "indexed",
          std::nullopt};
}

class IndexWriteBatchTest : public ::testing::Test {
 protected:
  IndexWriteBatchTest() { workspaces::test::insert_workspace(*state_->database, workspaces::test::StoredRow("ws")); }

  std::vector<std::string> rows() {
    auto db = storage::lock_database(*state_->database);
    auto read = db->connection().prepare("SELECT relative_path FROM workspace_index_files ORDER BY 1");
    auto all = read->texts();
    EXPECT_TRUE(all);
    return all ? *all : std::vector<std::string>{};
  }
  std::vector<std::string> events() {
    std::vector<std::string> texts;
    for (const auto& event : index_.take_events(1000)) texts.push_back(repository_index_event_json(event).dump());
    return texts;
  }

  testing::TempDir data_;
  std::shared_ptr<core::ApplicationState> state_ = workspaces::test::open_state(data_);
  RepositoryIndexState index_{"ws", data_.path()};
};

TEST_F(IndexWriteBatchTest, HeldFilesAreStoredAtTheBoundWithTheirEventsInOrder) {
  const std::string indexed_a =
      R"({"type":"fileIndexed","relative_path":"a.rs","imports":0,"revision":"rev","symbols":1})";
  const std::string indexed_b =
      R"({"type":"fileIndexed","relative_path":"b.rs","imports":0,"revision":"rev","symbols":1})";
  const std::string indexed_d =
      R"({"type":"fileIndexed","relative_path":"d.rs","imports":0,"revision":"rev","symbols":1})";
  {
    IndexWriteBatch batch(index_, *state_->database, 2, std::chrono::hours(1));
    batch.write(indexed("a.rs"));
    batch.push_event(ProgressEvent{1});
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(events().empty());
    batch.write(indexed("b.rs"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"a.rs", "b.rs"}));
    EXPECT_EQ(events(), (std::vector<std::string>{indexed_a, R"({"type":"progress","processed_files":1})", indexed_b}));

    // A refused file fails its batch; the others are then stored one by one.
    batch.write(indexed("c.rs", std::string(129, 'r')));
    batch.write(indexed("d.rs"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"a.rs", "b.rs", "d.rs"}));
    EXPECT_EQ(events(),
              (std::vector<std::string>{R"({"type":"error","message":"repository index storage failed"})", indexed_d}));

    // What is held when the batch goes is stored then.
    batch.remove("a.rs");
    EXPECT_EQ(rows().size(), 3U);
  }
  EXPECT_EQ(rows(), (std::vector<std::string>{"b.rs", "d.rs"}));
  EXPECT_EQ(events(), std::vector<std::string>{R"({"type":"fileRemoved","relative_path":"a.rs"})"});
}

}  // namespace
}  // namespace brindlemoor::repo_index
