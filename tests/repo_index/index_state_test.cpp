#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "repo_index/index_state.hpp"

namespace brindlemoor::repo_index {
namespace {

TEST(RepositoryIndexState, AFullEventQueueDropsItsOldestAndAsksForARescan) {
  RepositoryIndexState state("ws", "/nowhere");
  for (std::uint64_t i = 0; i < max_queued_events; ++i) state.push_event(ProgressEvent{i});
  EXPECT_FALSE(state.rescan_required);
  state.push_event(FileRemovedEvent{"last.rs"});
  EXPECT_TRUE(state.rescan_required);
  // Only events were lost, no index rows: the scan does not walk again.
  EXPECT_FALSE(state.rescan_pending);

  auto events = state.take_events(1000);
  ASSERT_EQ(events.size(), max_queued_events);
  EXPECT_EQ(std::get<ProgressEvent>(events.front()).processed_files, 1U);
  EXPECT_EQ(repository_index_event_json(events.back()).dump(), R"({"type":"fileRemoved","relative_path":"last.rs"})");
  EXPECT_TRUE(state.take_events(1).empty());
}

TEST(RepositoryIndexState, EventsAreWrittenWithTheirTypeFirst) {
  EXPECT_EQ(repository_index_event_json(ProgressEvent{64}).dump(), R"({"type":"progress","processed_files":64})");
  EXPECT_EQ(repository_index_event_json(RescanRequiredEvent{}).dump(), R"({"type":"rescanRequired"})");
  EXPECT_EQ(repository_index_event_json(IndexErrorEvent{"repository index storage failed"}).dump(),
            R"({"type":"error","message":"repository index storage failed"})");
}

TEST(RepositoryIndexState, PendingPathsNeverFallBelowZero) {
  RepositoryIndexState state("ws", "/nowhere");
  take_pending_path(state);
  EXPECT_EQ(state.pending_paths, 0U);
  state.pending_paths = 2;
  take_pending_path(state);
  EXPECT_EQ(state.pending_paths, 1U);
}

}  // namespace
}  // namespace brindlemoor::repo_index
