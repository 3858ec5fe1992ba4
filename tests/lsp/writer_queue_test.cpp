#include "lsp/sessions/writer_queue.hpp"

#include "platform/process/pipe.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace brindlemoor::lsp {
namespace {

using Offer = LspWriterQueue::Offer;

// What the pipe holds now; its read end does not block.
std::string drain(const platform::UniqueFd& fd) {
  std::string out;
  char block[65536];
  while (true) {
    const auto count = ::read(fd.get(), block, sizeof block);
    if (count <= 0) return out;
    out.append(block, static_cast<std::size_t>(count));
  }
}

// A queue that was handed a non-blocking pipe, with no writer thread: what
// the senders did not write themselves stays queued for the test to take.
struct HandedOver {
  HandedOver() {
    auto made = platform::make_pipe();
    EXPECT_TRUE(made);
    pipe = std::move(*made);
    platform::set_non_blocking(pipe.read.get());
    platform::set_non_blocking(pipe.write.get());
    queue.hand_over_input(pipe.write.get());
  }

  std::string take_for_writing() {
    auto waited = queue.take_for_writing(std::chrono::steady_clock::now());
    return waited.frame.value_or("(none)");
  }

  platform::Pipe pipe;
  LspWriterQueue queue{4};
};

TEST(LspWriterQueue, SendersWriteThemselvesOnlyWhileNothingWaitsForTheWriter) {
  HandedOver side;
  const auto pipe_size = static_cast<std::size_t>(::fcntl(side.pipe.write.get(), F_GETPIPE_SZ));
  ASSERT_EQ(side.queue.try_push("first"), Offer::placed);
  EXPECT_EQ(drain(side.pipe.read), "first");
  EXPECT_FALSE(side.queue.try_pop());

  // More than the pipe holds: the rest waits for the writer, and so does
  // everything sent behind it, however much room the pipe has again.
  const std::string large(pipe_size + 100, 'x');
  ASSERT_EQ(side.queue.try_push(large), Offer::placed);
  ASSERT_EQ(side.queue.try_push("second"), Offer::placed);
  EXPECT_EQ(drain(side.pipe.read), large.substr(0, pipe_size));
  EXPECT_EQ(side.take_for_writing(), large.substr(pipe_size));

  // While the writer holds a frame, senders queue behind it.
  ASSERT_EQ(side.queue.try_push("third"), Offer::placed);
  EXPECT_EQ(drain(side.pipe.read), "");
  side.queue.writing_done();
  EXPECT_EQ(side.take_for_writing(), "second");
  side.queue.writing_done();
  EXPECT_EQ(side.take_for_writing(), "third");
  side.queue.writing_done();

  ASSERT_EQ(side.queue.try_push("fourth"), Offer::placed);
  EXPECT_EQ(drain(side.pipe.read), "fourth");

  // Once the writer is gone nobody writes to its pipe.
  side.queue.close_receiving();
  EXPECT_EQ(side.queue.try_push("fifth"), Offer::closed);
  EXPECT_EQ(drain(side.pipe.read), "");
}

TEST(LspWriterQueue, AServerThatHasGoneLeavesTheFrameToTheWriterWithoutEndingTheApplication) {
  HandedOver side;
  side.pipe.read.reset();
  // SIGPIPE is not ignored here: a signal left to this thread would end the test program.
  ASSERT_EQ(side.queue.try_push("frame"), Offer::placed);
  EXPECT_EQ(side.take_for_writing(), "frame");
}

}  // namespace
}  // namespace brindlemoor::lsp
