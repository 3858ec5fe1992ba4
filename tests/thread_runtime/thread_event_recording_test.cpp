#include "thread_runtime/events/thread_event_recording.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "fixtures/fillable_disk.hpp"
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

}  // namespace
}  // namespace brindlemoor::thread_runtime
