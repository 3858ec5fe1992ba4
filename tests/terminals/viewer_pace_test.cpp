#include "terminals/output/viewer_pace.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>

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

}  // namespace
}  // namespace brindlemoor::terminals
