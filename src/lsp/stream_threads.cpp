#include "lsp/stream_threads.hpp"

#include "support/utf8.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace brindlemoor::lsp {
namespace {

constexpr std::size_t stdout_read_size = 16'384;
constexpr std::size_t stderr_read_size = 4096;
constexpr std::size_t stderr_kept_bytes = 65'536;
constexpr std::size_t stderr_text_limit = 8192;

void name_thread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

std::string system_error_text(int error) { return std::strerror(error); }

// Bytes read, 0 at the end of the stream, or -1 with errno set.
ssize_t read_some(int fd, char* buffer, std::size_t size) {
  while (true) {
    const auto count = ::read(fd, buffer, size);
    if (count >= 0 || errno != EINTR) return count;
  }
}

// 0 once every byte is written, else the errno of the failed write.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return 0;
}

void send(LspInboundChannel& inbound, LspReaderMessage::Kind kind, std::string text = {}) {
  inbound.push(LspReaderMessage{kind, nullptr, std::move(text)});
}

}  // namespace

void run_lsp_writer_thread(std::shared_ptr<LspWriterQueue> queue, std::shared_ptr<LspInboundChannel> inbound,
                           platform::UniqueFd standard_input) {
  // A server that has gone makes the write fail with EPIPE; the signal would
  // end the whole application. Blocked here, it stays with this thread and
  // ends with it.
  sigset_t broken_pipe;
  ::sigemptyset(&broken_pipe);
  ::sigaddset(&broken_pipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);

  while (true) {
    auto waited = queue->pop_until(std::chrono::steady_clock::now() + std::chrono::hours(1));
    if (waited.closed) break;
    if (!waited.item) continue;
    if (const int error = write_all(standard_input.get(), *waited.item); error != 0) {
      send(*inbound, LspReaderMessage::Kind::failed, "language server stdin failed: " + system_error_text(error));
      break;
    }
  }
  queue->close_receiving();
  standard_input.reset();
}

void run_lsp_stdout_reader(std::shared_ptr<LspInboundChannel> inbound, platform::UniqueFd standard_output) {
  LspFrameReader frames;
  std::string block(stdout_read_size, '\0');
  while (true) {
    const auto count = read_some(standard_output.get(), block.data(), block.size());
    if (count < 0) {
      send(*inbound, LspReaderMessage::Kind::failed, system_error_text(errno));
      return;
    }
    if (count == 0) {
      send(*inbound, LspReaderMessage::Kind::exited);
      return;
    }
    auto messages = frames.feed(std::string_view(block.data(), static_cast<std::size_t>(count)));
    if (!messages) {
      send(*inbound, LspReaderMessage::Kind::failed, std::move(messages.error()));
      return;
    }
    // A session that is gone refuses them; reading goes on until the stream
    // ends, which stopping the session brings about at once.
    for (auto& message : *messages) {
      inbound->push(LspReaderMessage{LspReaderMessage::Kind::message, std::move(message), {}});
    }
  }
}

void run_lsp_stderr_reader(std::shared_ptr<LspInboundChannel> inbound, platform::UniqueFd standard_error) {
  std::string kept;
  std::string block(stderr_read_size, '\0');
  while (true) {
    const auto count = read_some(standard_error.get(), block.data(), block.size());
    if (count <= 0) break;
    kept.append(block.data(), static_cast<std::size_t>(count));
    if (kept.size() > stderr_kept_bytes) kept.erase(0, kept.size() - stderr_kept_bytes);
  }
  standard_error.reset();
  if (kept.empty()) return;
  const auto text = support::decode_lossy(kept);
  send(*inbound, LspReaderMessage::Kind::standard_error, std::string(support::cut_at_byte_limit(text, stderr_text_limit)));
}

void start_lsp_stream_threads(LspStreams streams, std::shared_ptr<LspWriterQueue> queue,
                              std::shared_ptr<LspInboundChannel> inbound) {
  std::thread([inbound, fd = std::move(streams.standard_output)]() mutable {
    name_thread("bm-lsp-stdout");
    run_lsp_stdout_reader(std::move(inbound), std::move(fd));
  }).detach();
  std::thread([inbound, fd = std::move(streams.standard_error)]() mutable {
    name_thread("bm-lsp-stderr");
    run_lsp_stderr_reader(std::move(inbound), std::move(fd));
  }).detach();
  std::thread([queue = std::move(queue), inbound, fd = std::move(streams.standard_input)]() mutable {
    name_thread("bm-lsp-writer");
    run_lsp_writer_thread(std::move(queue), std::move(inbound), std::move(fd));
  }).detach();
}

}  // namespace brindlemoor::lsp
