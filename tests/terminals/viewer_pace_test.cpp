#include "terminals/output/viewer_pace.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <utility>

namespace brindlemoor::terminals {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t window = 80'000;
constexpr std::size_t most = 65'536;

// A read's decoded text grows at most threefold, so what may be read is a
// third of the room left beside what the window has not taken.
TEST(ViewerPace, AReadTakesOnlyWhatTheKeptOutputCanHoldBesideWhatTheWindowHasNotTaken) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> viewed;
    std::uint64_t end;
    std::size_t carry;
    std::size_t most;
    std::size_t expected;
  };
  const Case cases[] = {
      {"no window reads", std::nullopt, 500'000, 0, most, most},
      {"caught up", 1'000, 1'000, 0, most, 26'666},
      {"caught up, a character's start carried", 1'000, 1'000, 2, most, 26'664},
      {"caught up, a small buffer", 1'000, 1'000, 0, 8'192, 8'192},
      {"behind by half", 1'000, 41'000, 0, most, 13'333},
      {"just room for the least read", 0, window - 3 * ViewerPace::least_read, 0, most, ViewerPace::least_read},
  };
  for (const auto& c : cases) {
    ViewerPace pace(window, 1h);
    if (c.viewed) pace.viewed(*c.viewed);
    EXPECT_EQ(pace.next_read(c.end, c.carry, c.most), c.expected) << c.name;
  }
}

TEST(ViewerPace, AReaderTooFarAheadWaitsUntilTheWindowHasTakenTheOutput) {
  ViewerPace pace(window, 1h);
  pace.viewed(0);
  auto read = std::async(std::launch::async, [&] { return pace.next_read(78'000, 0, most); });
  pace.viewed(78'000);
  // Read at once instead, it would have been too small to make.
  EXPECT_EQ(read.get(), 26'666U);
}

TEST(ViewerPace, AWindowThatStopsAskingOrATeardownNeverHoldsTheReaderForGood) {
  ViewerPace gone(window, 10ms);
  gone.viewed(0);
  EXPECT_EQ(gone.next_read(79'000, 0, most), most);
  // Once gone, the window is not waited for again until it asks.
  EXPECT_EQ(gone.next_read(200'000, 0, most), most);

  ViewerPace closing(window, 1h);
  closing.viewed(0);
  auto read = std::async(std::launch::async, [&] { return closing.next_read(79'000, 0, most); });
  closing.close();
  EXPECT_EQ(read.get(), most);
  EXPECT_EQ(closing.next_read(79'000, 0, most), most);
}

// A window's answer waits for more output only while a program prints fast
// (large reads) and the answer is still small; an echo or a prompt, which
// comes in small reads, is answered at once.
TEST(ViewerPace, AWindowGathersOutputOnlyWhileTheReaderTakesLargeReads) {
  struct Case {
    const char* name;
    std::uint64_t read_to;  // where the reader's one read since the start left the output
    bool closed;
    std::uint64_t from, end;  // the answer's output
    bool gathers;
  };
  const Case cases[] = {
      {"a large read, a small answer", 2'000, false, 1'000, 2'000, true},
      {"a small read (an echo)", ViewerPace::streaming_read - 1, false, 0, 100, false},
      {"enough for an answer", 60'000, false, 1'000, 1'000 + ViewerPace::gathered_answer, false},
      {"nothing new", 2'000, false, 2'000, 2'000, false},
      {"the output has ended", 2'000, true, 1'000, 2'000, false},
  };
  for (const auto& c : cases) {
    ViewerPace pace(window, 1h);
    pace.viewed(0);
    pace.next_read(c.read_to, 0, most);
    if (c.closed) pace.output_ended();
    EXPECT_EQ(pace.worth_gathering(c.from, c.end), c.gathers) << c.name;
  }
}

// An answer put off is made by the reader, on its own thread, as soon as it
// is worth making, and never later than when the reader is about to wait;
// one still put off at the teardown is dropped uncalled.
TEST(ViewerPace, AnAnswerPutOffIsMadeByTheReaderOnceWorthMakingOrBeforeItWaits) {
  enum class Then : std::uint8_t { reads, pauses, closes };
  struct Case {
    const char* name;
    std::uint64_t from;  // the answer's output begins there
    Then then;
    std::uint64_t read_to;  // the reader's next read ends there
    bool answered;
  };
  const Case cases[] = {
      {"the output reaches a gathered answer", 1'000, Then::reads, 1'000 + ViewerPace::gathered_answer, true},
      {"a small read", 1'000, Then::reads, 2'000 + ViewerPace::streaming_read - 1, true},
      {"a large read short of the answer", 1'000, Then::reads, 8'000, false},
      // Short of the answer, but too far ahead of the window to read on.
      {"the reader would wait for the window", 8'000, Then::reads, 79'000, true},
      {"nothing waits to be read", 1'000, Then::pauses, 0, true},
      {"the teardown", 1'000, Then::closes, 0, false},
  };
  struct Dropped {
    bool* flag;
    explicit Dropped(bool* set) : flag(set) {}
    Dropped(Dropped&& other) noexcept : flag(std::exchange(other.flag, nullptr)) {}
    Dropped& operator=(Dropped&&) = delete;
    ~Dropped() {
      if (flag != nullptr) *flag = true;
    }
  };
  for (const auto& c : cases) {
    int answers = 0;
    bool dropped = false;
    ViewerPace pace(window, 1h);
    pace.viewed(0);
    pace.next_read(2'000, 0, most);  // a large read: a program printing fast
    // As an answer does, it marks what the window was given.
    std::move_only_function<void()> answer = [&, dropped_with = Dropped(&dropped)]() mutable {
      ++answers;
      dropped_with.flag = nullptr;
      pace.viewed(c.read_to);
    };
    ASSERT_TRUE(pace.put_off(c.from, answer)) << c.name;
    EXPECT_EQ(answers, 0) << c.name;
    switch (c.then) {
      case Then::reads:
        pace.next_read(c.read_to, 0, most);
        break;
      case Then::pauses:
        pace.reader_pauses();
        break;
      case Then::closes:
        pace.close();
        break;
    }
    EXPECT_EQ(answers, c.answered ? 1 : 0) << c.name;
    EXPECT_EQ(dropped, c.then == Then::closes) << c.name;
  }
}

// Put off too late: the reader has gone on, so the window is answered at once.
TEST(ViewerPace, AnAnswerIsNotPutOffOnceTheReaderHasGoneOn) {
  struct Case {
    const char* name;
    std::uint64_t read_to;
    bool pauses, closed, put_off;
  };
  const Case cases[] = {
      {"a large read, short of the answer", 2'000, false, false, true},
      {"a small read", ViewerPace::streaming_read - 1, false, false, false},
      {"the output is already there", 1'000 + ViewerPace::gathered_answer, false, false, false},
      {"the reader waits for the program", 2'000, true, false, false},
      {"the output has ended", 2'000, false, true, false},
  };
  for (const auto& c : cases) {
    ViewerPace pace(window, 1h);
    pace.viewed(0);
    pace.next_read(c.read_to, 0, most);
    if (c.pauses) pace.reader_pauses();
    if (c.closed) pace.output_ended();
    bool called = false;
    std::move_only_function<void()> answer = [&called] { called = true; };
    EXPECT_EQ(pace.put_off(1'000, answer), c.put_off) << c.name;
    // Refused, it stays the caller's.
    EXPECT_EQ(static_cast<bool>(answer), !c.put_off) << c.name;
    EXPECT_FALSE(called) << c.name;
  }
}

}  // namespace
}  // namespace brindlemoor::terminals
