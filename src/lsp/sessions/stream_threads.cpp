#include "lsp/sessions/stream_threads.hpp"

#include "support/text/utf8.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace brindlemoor::lsp {
namespace {

constexpr std::size_t stdout_read_size = 16'384;
constexpr std::size_t stderr_read_size = 4096;
constexpr std::size_t stderr_kept_bytes = 65'536;
constexpr std::size_t stderr_text_limit = 8192;
// What write_all answers when the stop signal came first.
constexpr int write_stopped = -1;

std::string system_error_text(int error) { return std::strerror(error); }

void raise_stop_signal(int stop_fd) {
  const std::uint64_t one = 1;
  static_cast<void>(::write(stop_fd, &one, sizeof one));
}

// Until `fd` is ready for `events`, or the stop signal (when there is one,
// -1 otherwise) is raised; false once stopped. A failed poll lets the caller's
// read or write find out what is wrong.
bool ready_unless_stopped(int fd, short events, int stop_fd) {
  if (stop_fd < 0) return true;
  pollfd watched[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
  while (::poll(watched, 2, -1) < 0) {
    if (errno != EINTR) return true;
  }
  return (watched[1].revents & POLLIN) == 0;
}

// Bytes read, 0 at the end of the stream, or -1 with errno set; none once stopped.
std::optional<ssize_t> read_some(int fd, char* buffer, std::size_t size, int stop_fd) {
  while (true) {
    if (!ready_unless_stopped(fd, POLLIN, stop_fd)) return std::nullopt;
    const auto count = ::read(fd, buffer, size);
    if (count >= 0 || errno != EINTR) return count;
  }
}

// 0 once every byte is written, write_stopped, else the errno of the failed write.
int write_all(int fd, std::string_view bytes, int stop_fd) {
  while (!bytes.empty()) {
    const auto count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        if (!ready_unless_stopped(fd, POLLOUT, stop_fd)) return write_stopped;
        continue;
      }
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return 0;
}

void send(LspInboundChannel& inbound, LspReaderMessage::Kind kind, std::string text = {}) {
  inbound.push(LspReaderMessage{kind, nullptr, std::move(text)});
}

void write_frames(LspWriterQueue& queue, LspInboundChannel& inbound, platform::UniqueFd standard_input, int stop_fd) {
  // A server that has gone makes the write fail with EPIPE; the signal would
  // end the whole application. Blocked here, it stays with this thread and
  // ends with it.
  sigset_t broken_pipe;
  ::sigemptyset(&broken_pipe);
  ::sigaddset(&broken_pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);

  // Only a non-blocking input is shared: a sender must never wait on the
  // server while it holds the queue's lock.
  if (stop_fd >= 0) queue.hand_over_input(standard_input.get());
  while (true) {
    auto waited = queue.take_for_writing(std::chrono::steady_clock::now() + std::chrono::hours(1));
    if (waited.closed) break;
    if (!waited.frame) continue;
    const int error = write_all(standard_input.get(), *waited.frame, stop_fd);
    queue.writing_done();
    if (error == write_stopped) break;
    if (error != 0) {
      send(inbound, LspReaderMessage::Kind::failed, "language server stdin failed: " + system_error_text(error));
      break;
    }
  }
  queue.close_receiving();
  standard_input.reset();
}

// Feeds the peer, which settles the answers the bytes hold (waking their
// waiters), answers the server's requests and hands on its diagnostics, until
// end of stream, a read error or a framing fault. The end closes the peer
// too, after the session was told why.
void read_frames(LspInboundChannel& inbound, platform::UniqueFd standard_output, int stop_fd, jsonrpc::Peer& peer) {
  const auto end = [&](LspReaderMessage::Kind kind, std::string text) {
    const std::string reason = kind == LspReaderMessage::Kind::exited ? "language server exited unexpectedly" : text;
    send(inbound, kind, std::move(text));
    peer.close(reason);
  };
  std::string block(stdout_read_size, '\0');
  while (true) {
    const auto count = read_some(standard_output.get(), block.data(), block.size(), stop_fd);
    if (!count) return;
    if (*count < 0) {
      end(LspReaderMessage::Kind::failed, system_error_text(errno));
      return;
    }
    if (*count == 0) {
      end(LspReaderMessage::Kind::exited, {});
      return;
    }
    if (auto fed = peer.feed(std::string_view(block.data(), static_cast<std::size_t>(*count))); !fed) {
      end(LspReaderMessage::Kind::failed, lsp_frame_fault_text(fed.error().fault));
      return;
    }
  }
}

void collect_standard_error(LspInboundChannel& inbound, platform::UniqueFd standard_error, int stop_fd) {
  std::string kept;
  std::string block(stderr_read_size, '\0');
  while (true) {
    const auto count = read_some(standard_error.get(), block.data(), block.size(), stop_fd);
    if (!count) return;
    if (*count <= 0) break;
    kept.append(block.data(), static_cast<std::size_t>(*count));
    if (kept.size() > stderr_kept_bytes) kept.erase(0, kept.size() - stderr_kept_bytes);
  }
  standard_error.reset();
  if (kept.empty()) return;
  const auto text = support::decode_lossy(kept);
  send(inbound, LspReaderMessage::Kind::standard_error,
       std::string(support::cut_at_byte_limit(text, stderr_text_limit)));
}

}  // namespace

void run_lsp_writer_thread(std::shared_ptr<LspWriterQueue> queue, std::shared_ptr<LspInboundChannel> inbound,
                           platform::UniqueFd standard_input) {
  write_frames(*queue, *inbound, std::move(standard_input), -1);
}

void run_lsp_stderr_reader(std::shared_ptr<LspInboundChannel> inbound, platform::UniqueFd standard_error) {
  collect_standard_error(*inbound, std::move(standard_error), -1);
}

std::expected<void, std::string> start_lsp_stream_threads(LspStreams streams, std::shared_ptr<LspWriterQueue> queue,
                                                          std::shared_ptr<LspInboundChannel> inbound,
                                                          std::shared_ptr<jsonrpc::Peer> peer) {
  auto threads = std::make_unique<LspStreamThreads>();
  threads->stop_signal = platform::UniqueFd(::eventfd(0, EFD_CLOEXEC));
  if (!threads->stop_signal.valid())
    return std::unexpected("language server could not start: " + system_error_text(errno));
  // The writer waits for room in the pipe through poll, where the stop signal reaches it.
  const int flags = ::fcntl(streams.standard_input.get(), F_GETFL);
  if (flags < 0 || ::fcntl(streams.standard_input.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
    return std::unexpected("language server could not start: " + system_error_text(errno));
  }
  const int stop_fd = threads->stop_signal.get();
  // The threads hold the channel by reference: it joins them before it goes.
  LspInboundChannel& channel = *inbound;
  try {
    threads->standard_output =
        support::OwnedThread("bm-lsp-stdout", [&channel, stop_fd, peer = std::move(peer),
                                               fd = std::move(streams.standard_output)](std::stop_token stop) mutable {
          std::stop_callback on_stop(stop, [stop_fd] { raise_stop_signal(stop_fd); });
          read_frames(channel, std::move(fd), stop_fd, *peer);
        });
    threads->standard_error = support::OwnedThread(
        "bm-lsp-stderr", [&channel, stop_fd, fd = std::move(streams.standard_error)](std::stop_token stop) mutable {
          std::stop_callback on_stop(stop, [stop_fd] { raise_stop_signal(stop_fd); });
          collect_standard_error(channel, std::move(fd), stop_fd);
        });
    threads->writer = support::OwnedThread("bm-lsp-writer", [&channel, stop_fd, queue = std::move(queue),
                                                             fd = std::move(streams.standard_input)](
                                                                std::stop_token stop) mutable {
      std::stop_callback on_stop(stop, [stop_fd, &queue] {
        raise_stop_signal(stop_fd);
        queue->close_sending();
      });
      write_frames(*queue, channel, std::move(fd), stop_fd);
    });
  } catch (const std::system_error& error) {
    // The threads already started are stopped and joined as `threads` goes.
    return std::unexpected("language server could not start: " + error.code().message());
  }
  inbound->adopt_stream_threads(std::move(threads));
  return {};
}

}  // namespace brindlemoor::lsp
