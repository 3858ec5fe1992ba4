#include "platform/process/captured_process.hpp"

#include "platform/errno_code.hpp"
#include "platform/process/job_object.hpp"
#include "platform/process/pipe.hpp"
#include "platform/process/program_search.hpp"
#include "platform/process/unique_fd.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace brindlemoor::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t read_buffer_bytes = 8192;
constexpr std::chrono::milliseconds poll_interval{10};
// How long the readers may take to reach the end of their pipes once the
// child has ended and the rest of its job was killed. Only a process that left
// the job (a new session) can still hold a pipe then; the runner stops
// waiting for it after this.
constexpr std::chrono::milliseconds reader_grace{500};

struct ReaderMessage {
  std::string kept;
  OutputStream stream;
  bool truncated;
};

// Where the helper threads leave their results for the runner.
class RunBoard {
 public:
  void deliver(ReaderMessage message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }

  void finish_reader() {
    std::lock_guard lock(mutex_);
    ++finished_readers_;
    changed_.notify_all();
  }

  void wait_for_readers(std::size_t count, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [&] { return finished_readers_ >= count; });
  }

  std::vector<ReaderMessage> take_messages() {
    std::lock_guard lock(mutex_);
    return std::move(messages_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ReaderMessage> messages_;
  std::size_t finished_readers_ = 0;
};

// The readers and the input writer of one run. They block on their pipe and
// on a shared wake-up descriptor, so stop() always ends them promptly.
class HelperThreads {
 public:
  HelperThreads() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~HelperThreads() { stop(); }
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

  bool ready() const { return wake_.valid(); }
  int wake_fd() const { return wake_.get(); }

  template <class F>
  void start(F&& body) {
    threads_.emplace_back(std::forward<F>(body));
  }

  void stop() {
    if (threads_.empty()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
    for (auto& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  UniqueFd wake_;
  std::vector<std::thread> threads_;
};

// Adds a chunk read to what is kept of a stream, within `cap` bytes; answers
// the part of the chunk kept, and whether anything was dropped.
std::pair<std::string_view, bool> keep_chunk(std::string& kept, std::string_view chunk, std::uint64_t cap,
                                             KeptOutput mode) {
  if (mode == KeptOutput::first) {
    const std::uint64_t room = cap > kept.size() ? cap - kept.size() : 0;
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(room, chunk.size()));
    kept.append(chunk.data(), take);
    return {chunk.substr(0, take), take < chunk.size()};
  }
  // Only the newest `cap` bytes survive: the oldest make room for the chunk.
  const auto tail = chunk.size() > cap ? chunk.substr(chunk.size() - static_cast<std::size_t>(cap)) : chunk;
  const auto total = static_cast<std::uint64_t>(kept.size()) + tail.size();
  const bool dropped = tail.size() < chunk.size() || total > cap;
  if (total > cap) kept.erase(0, static_cast<std::size_t>(total - cap));
  kept.append(tail);
  return {chunk, dropped};
}

// Reads the pipe to its end, keeping `cap` bytes of its start or of its end
// and dropping the rest, so the child never blocks on a full pipe. Once woken
// it takes what the pipe already holds and stops.
void read_pipe_capped(const UniqueFd& pipe, std::uint64_t cap, KeptOutput mode, OutputStream stream,
                      RunBoard& board, const OutputSink& sink, int wake) {
  std::string kept;
  bool truncated = false;
  bool draining = false;
  char buffer[read_buffer_bytes];
  while (true) {
    if (!draining) {
      pollfd watch[2] = {{pipe.get(), POLLIN, 0}, {wake, POLLIN, 0}};
      if (::poll(watch, 2, -1) < 0) {
        if (errno == EINTR) continue;
        truncated = true;
        break;
      }
      if (watch[1].revents != 0) {
        draining = true;
        set_non_blocking(pipe.get());
      }
    }
    const ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (!(draining && errno == EAGAIN)) truncated = true;
      break;
    }
    if (got == 0) break;
    const auto [seen, dropped] =
        keep_chunk(kept, std::string_view(buffer, static_cast<std::size_t>(got)), cap, mode);
    if (sink) sink(stream, seen);
    if (dropped) truncated = true;
  }
  board.deliver({std::move(kept), stream, truncated});
}

// Feeds the child's standard input, then closes it so the child sees its end.
void write_input(const UniqueFd& pipe, std::string_view input, int wake) {
  // Blocked for this thread only: a child that stops reading shows as EPIPE,
  // and the pending signal is discarded when the thread ends.
  sigset_t broken_pipe;
  ::sigemptyset(&broken_pipe);
  ::sigaddset(&broken_pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
  set_non_blocking(pipe.get());
  while (!input.empty()) {
    pollfd watch[2] = {{pipe.get(), POLLOUT, 0}, {wake, POLLIN, 0}};
    if (::poll(watch, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watch[1].revents != 0) return;
    const ssize_t written = ::write(pipe.get(), input.data(), input.size());
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;
    }
    input.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::unexpected<ProcessRunError> run_error(ProcessRunError::Kind kind, std::error_code error) {
  return std::unexpected(ProcessRunError{kind, {}, error});
}

ProcessOutput assemble_output(std::vector<ReaderMessage> messages) {
  ProcessOutput output;
  if (messages.size() != 2) {
    output.truncated = true;
    return output;
  }
  for (auto& message : messages) {
    auto& text = message.stream == OutputStream::standard_error ? output.standard_error : output.standard_output;
    text = support::decode_lossy(message.kept);
    output.truncated = output.truncated || message.truncated;
  }
  return output;
}

struct ChildEnd {
  std::int32_t exit_code = 0;
  bool timed_out = false;
  bool cancelled = false;
};

// Waits for the child, ending its job (again on every pass, until the child
// is seen to have ended) once the flag is set or the time limit has passed.
std::expected<ChildEnd, std::error_code> watch_child(JobObject& job, std::chrono::nanoseconds time_limit,
                                                     const CancelFlag& cancel) {
  const auto started = Clock::now();
  ChildEnd end;
  while (true) {
    // A run under way when the application's stop began ends as a cancelled
    // one: the stop waits for no tool's time limit.
    if (cancel.is_set() || process_starts_refused()) {
      [[maybe_unused]] const auto ended = job.terminate();
      end.cancelled = true;
    }
    const auto elapsed = Clock::now() - started;
    if (elapsed >= time_limit) {
      [[maybe_unused]] const auto ended = job.terminate();
      end.timed_out = true;
    }
    auto pause = poll_interval;
    if (!end.timed_out) pause = std::min(pause, std::chrono::ceil<std::chrono::milliseconds>(time_limit - elapsed));
    const auto exited = job.wait_for_exit(pause);
    if (!exited) {
      [[maybe_unused]] const auto ended = job.terminate();
      return std::unexpected(exited.error());
    }
    if (*exited) {
      end.exit_code = **exited;
      return end;
    }
  }
}

}  // namespace

std::expected<ProcessOutput, ProcessRunError> run_captured_process(const ProcessInvocation& invocation,
                                                                   const CancelFlag& cancel, const OutputSink& sink) {
  using Kind = ProcessRunError::Kind;
  const auto program = find_program(invocation.program, invocation.environment);
  if (!program) return run_error(Kind::start_failed, errno_code(ENOENT));

  auto output_pipe = make_pipe();
  if (!output_pipe) return run_error(Kind::start_failed, output_pipe.error());
  auto error_pipe = make_pipe();
  if (!error_pipe) return run_error(Kind::start_failed, error_pipe.error());
  std::optional<Pipe> input_pipe;
  if (invocation.input) {
    auto made = make_pipe();
    if (!made) return run_error(Kind::start_failed, made.error());
    input_pipe = std::move(*made);
  }

  ChildProcessSpec spec;
  spec.program = *program;
  spec.argv.reserve(invocation.arguments.size() + 1);
  spec.argv.push_back(invocation.program);
  spec.argv.insert(spec.argv.end(), invocation.arguments.begin(), invocation.arguments.end());
  spec.working_folder = invocation.working_folder;
  // A tool's daemons (a credential cache, a key agent, a file monitor) are
  // meant to outlive the run that started them.
  spec.follow_escaped_descendants = false;
  spec.environment = invocation.environment;
  spec.standard_input = input_pipe ? input_pipe->read.get() : -1;
  spec.standard_output = output_pipe->write.get();
  spec.standard_error = error_pipe->write.get();

  auto job = start_process_in_job(spec);
  // The child holds its own copies now; the pipes must end when the child's do.
  output_pipe->write.reset();
  error_pipe->write.reset();
  if (input_pipe) input_pipe->read.reset();
  if (!job) return run_error(Kind::start_failed, job.error());

  RunBoard board;
  HelperThreads helpers;
  if (!helpers.ready()) return run_error(Kind::start_failed, errno_code(errno));
  const int wake = helpers.wake_fd();
  constexpr std::size_t reader_count = 2;
  try {
    const auto start_reader = [&](UniqueFd pipe, OutputStream stream) {
      helpers.start([pipe = std::move(pipe), stream, cap = invocation.max_output_bytes,
                     mode = invocation.kept_output, &board, &sink, wake] {
        try {
          read_pipe_capped(pipe, cap, mode, stream, board, sink, wake);
        } catch (...) {
          // A failing sink costs this reader its message; the run reports it as truncated.
        }
        board.finish_reader();
      });
    };
    start_reader(std::move(output_pipe->read), OutputStream::standard_output);
    start_reader(std::move(error_pipe->read), OutputStream::standard_error);
    if (input_pipe) {
      helpers.start(
          [pipe = std::move(input_pipe->write), &input = *invocation.input, wake] { write_input(pipe, input, wake); });
    }
  } catch (const std::system_error& error) {
    [[maybe_unused]] const auto ended = job->terminate();
    return run_error(Kind::start_failed, error.code());
  }

  const auto end = watch_child(*job, invocation.time_limit, cancel);
  if (!end) return run_error(Kind::wait_failed, end.error());

  // The child has ended; what it left running goes now, so that no
  // descendant holding a pipe can keep the readers (and the caller) waiting.
  [[maybe_unused]] const auto ended = job->terminate();
  board.wait_for_readers(reader_count, Clock::now() + reader_grace);
  helpers.stop();

  ProcessOutput output = assemble_output(board.take_messages());
  output.exit_code = end->exit_code;
  output.timed_out = end->timed_out;
  output.cancelled = end->cancelled;
  if (end->exit_code == 0 && !end->timed_out && !end->cancelled) return output;
  return std::unexpected(ProcessRunError{Kind::failed, std::move(output), {}});
}

}  // namespace brindlemoor::platform
