#include "thread_runtime/events/thread_event_recording.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "fixtures/fillable_disk.hpp"
#include "thread_runtime/events/item_mapping.hpp"
#include "threads/store/thread_store.hpp"
#include "threads/thread_test_support.hpp"

namespace brindlemoor::thread_runtime {
namespace {

using events::CanonicalEventKind;

// The database of these tests lies on a disk that each test fills and frees.
struct DatabaseOnFillableDisk {
  testing::DatabasesOnFillableDisk databases;
};

class ThreadEventsOnFullDiskTest : public DatabaseOnFillableDisk, public threads::test::ThreadTest {
 protected:
  ThreadEventsOnFullDiskTest() { insert(threads::test::new_thread(id_)); }
  ~ThreadEventsOnFullDiskTest() override { testing::free_disk(); }

  static ThreadEventInput message(std::string text) {
    return {CanonicalEventKind::AssistantMessage, {}, {}, "assistant", {}, std::move(text), "completed", nullptr};
  }

  std::string id_ = support::new_uuid_text();
};

TEST_F(ThreadEventsOnFullDiskTest, AnEventRefusedByAFullDiskIsStoredOnceTheDiskHasRoom) {
  ASSERT_TRUE(record_thread_event(database(), id_, message("before"), {}));
  testing::fill_disk();
  const auto refused = testing::refused_disk_writes();
  std::optional<threads::WorkspaceThreadEvent> recorded;
  std::jthread recording([&] { recorded = record_thread_event(database(), id_, message("while full"), {}); });
  ASSERT_TRUE(testing::wait_for_refused_disk_write(refused));
  testing::free_disk();
  recording.join();
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->sequence, 2);
  EXPECT_EQ(load(id_).last_event_sequence, 2);
  ASSERT_TRUE(record_thread_event(database(), id_, message("after"), {}));
  EXPECT_EQ(load(id_).last_event_sequence, 3);
}

// The runtime's stop ends the wait: the events are lost, and the log says
// whose they were.
TEST_F(ThreadEventsOnFullDiskTest, TheStopEndsTheWaitAndTheLogNamesTheThread) {
  testing::fill_disk();
  const auto refused = testing::refused_disk_writes();
  std::stop_source stop;
  ::testing::internal::CaptureStderr();
  std::vector<threads::WorkspaceThreadEvent> recorded;
  std::jthread recording([&] {
    recorded = record_thread_events(database(), id_, {message("one"), message("two")}, stop.get_token());
  });
  ASSERT_TRUE(testing::wait_for_refused_disk_write(refused));
  stop.request_stop();
  recording.join();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(recorded.empty());
  EXPECT_NE(log.find("The database never took 2 events of thread " + id_), std::string::npos) << log;
  testing::free_disk();
  EXPECT_EQ(load(id_).last_event_sequence, 0);
}

// A turn's end is the thread's own: its event and its status wait together
// for the disk to have room.
TEST_F(ThreadEventsOnFullDiskTest, ATurnThatEndsOnAFullDiskEndsOnceTheDiskHasRoom) {
  namespace provider = agent_output::provider;
  ThreadMappingState mapping;
  const MappedThread thread{database(), id_, {}};
  ASSERT_EQ(map_provider_event(mapping, thread, provider::TurnStarted{std::nullopt, "turn-1"}).events.size(), 1U);
  // The runtime marks the turn's thread running.
  ASSERT_TRUE(threads::set_workspace_thread_status(database(), id_, threads::ThreadStatus::running));
  testing::fill_disk();
  const auto refused = testing::refused_disk_writes();
  MappingOutcome ended;
  std::jthread mapping_end([&] {
    ended = map_provider_event(mapping, thread, provider::TurnCompleted{std::nullopt, "turn-1"});
  });
  ASSERT_TRUE(testing::wait_for_refused_disk_write(refused));
  testing::free_disk();
  mapping_end.join();
  ASSERT_EQ(ended.events.size(), 1U);
  EXPECT_EQ(ended.events[0].kind, CanonicalEventKind::TurnCompleted);
  EXPECT_EQ(load(id_).status, threads::ThreadStatus::idle);
  EXPECT_EQ(load(id_).last_event_sequence, 2);
}

}  // namespace
}  // namespace brindlemoor::thread_runtime
