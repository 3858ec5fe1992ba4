#include "platform/process/pipe.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include <pthread.h>

namespace brindlemoor::platform {
namespace {

bool broken_pipe_blocked() {
  sigset_t mask;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return ::sigismember(&mask, SIGPIPE) == 1;
}

bool broken_pipe_pending() {
  sigset_t pending;
  ::sigpending(&pending);
  return ::sigismember(&pending, SIGPIPE) == 1;
}

TEST(WriteToPipe, WritesMoreThanThePipeHoldsWhileTheReaderDrainsIt) {
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe.has_value());
  const std::string bytes(1 << 20, 'x');
  std::string received;
  std::thread reader([&received, from = std::move(pipe->read)] {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(from.get(), buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(got));
  });
  EXPECT_TRUE(write_to_pipe(pipe->write.get(), bytes));
  pipe->write.reset();
  reader.join();
  EXPECT_EQ(received, bytes);
}

// The signal is unblocked here on purpose: were the write to raise it
// unblocked, the default action would end the test program.
TEST(WriteToPipe, AGoneReaderShowsAsFalseWithEpipeAndLeavesNoSignalBehind) {
  sigset_t broken_pipe;
  sigset_t before;
  ::sigemptyset(&broken_pipe);
  ::sigaddset(&broken_pipe, SIGPIPE);
  ::pthread_sigmask(SIG_UNBLOCK, &broken_pipe, &before);
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe.has_value());
  pipe->read.reset();
  EXPECT_FALSE(write_to_pipe(pipe->write.get(), "lost"));
  // The caller can say why: taking the signal back does not overwrite it.
  EXPECT_EQ(errno, EPIPE);
  EXPECT_FALSE(broken_pipe_blocked());
  ::pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
  EXPECT_FALSE(broken_pipe_pending());
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
}  // namespace brindlemoor::platform
