#include "thread_runtime/per_turn/line_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/process/pipe.hpp"
#include "support/threads/channel.hpp"

namespace brindlemoor::thread_runtime {
namespace {

struct ReadResult {
  std::vector<std::string> lines;
  LineReadEnd end;
};

// Writes `bytes` on one thread and reads them on this one.
ReadResult read_all(const std::string& bytes) {
  auto pipe = platform::make_pipe();
  std::thread writer([&bytes, fd = std::move(pipe->write)]() mutable {
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  });
  ReadResult result;
  result.end = read_lines(pipe->read.get(), [&](std::string_view line) {
    result.lines.emplace_back(line);
    return true;
  });
  pipe->read.reset();
  writer.join();
  return result;
}

TEST(LineReader, DeliversLinesWithTheirFeedAndALastLineWithout) {
  auto result = read_all("one\ntwo\n\nlast");
  EXPECT_EQ(result.end, LineReadEnd::end_of_stream);
  EXPECT_EQ(result.lines, (std::vector<std::string>{"one\n", "two\n", "\n", "last"}));
}

TEST(LineReader, LimitCountsTheLineFeed) {
  const std::string longest(line_reader_line_limit - 1, 'x');
  auto fits = read_all(longest + "\nnext\n");
  EXPECT_EQ(fits.end, LineReadEnd::end_of_stream);
  ASSERT_EQ(fits.lines.size(), 2U);
  EXPECT_EQ(fits.lines[0].size(), line_reader_line_limit);

  auto over = read_all("first\n" + longest + "x\n");
  EXPECT_EQ(over.end, LineReadEnd::line_too_long);
  EXPECT_EQ(over.lines, std::vector<std::string>{"first\n"});
}

TEST(LineReader, StopsWhenTheConsumerRefuses) {
  auto pipe = platform::make_pipe();
  const std::string bytes = "a\nb\nc\n";
  ASSERT_EQ(::write(pipe->write.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  int seen = 0;
  auto end = read_lines(pipe->read.get(), [&](std::string_view) { return ++seen < 2; });
  EXPECT_EQ(end, LineReadEnd::delivery_refused);
  EXPECT_EQ(seen, 2);
}

TEST(Channel, ClosesForTheReceiverOnceEverySenderIsGoneAndForSendersOnceTheReceiverIs) {
  auto [sender, receiver] = support::Channel<int>::make();
  {
    auto copy = sender;
    EXPECT_TRUE(copy.send(1));
  }
  EXPECT_EQ(receiver.try_receive().item, 1);
  EXPECT_FALSE(receiver.try_receive().closed);
  { auto gone = std::move(sender); }
  EXPECT_TRUE(receiver.receive_for(std::chrono::seconds(5)).closed);

  auto [second, dropped] = support::Channel<int>::make();
  { auto receiver_gone = std::move(dropped); }
  EXPECT_FALSE(second.send(2));
}

}  // namespace
}  // namespace brindlemoor::thread_runtime
