#include "voice/worker_channel.hpp"

#include "platform/errno_code.hpp"
#include "platform/process/pipe.hpp"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace brindlemoor::voice {
namespace {

// The size of each read from the worker's output.
constexpr std::size_t reply_read_bytes = 8'192;

}  // namespace

WorkerChannel::WorkerChannel(platform::UniqueFd input, platform::UniqueFd output)
    : input_(std::move(input)), output_(std::move(output)) {}

std::expected<void, std::error_code> WorkerChannel::send(std::string_view bytes) {
  if (!platform::write_to_pipe(input_.get(), bytes)) return std::unexpected(platform::errno_code(errno));
  return {};
}

std::expected<ReplyLine, std::error_code> WorkerChannel::read_line() {
  ReplyLine line;
  while (true) {
    if (const auto end = buffered_.find('\n'); end != std::string::npos && end < reply_line_limit) {
      line.text = buffered_.substr(0, end);
      line.complete = true;
      buffered_.erase(0, end + 1);
      return line;
    }
    if (buffered_.size() >= reply_line_limit) {
      line.text = buffered_.substr(0, reply_line_limit);
      buffered_.erase(0, reply_line_limit);
      return line;
    }
    char block[reply_read_bytes];
    const auto wanted = std::min(sizeof block, reply_line_limit - buffered_.size());
    const ssize_t got = ::read(output_.get(), block, wanted);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(platform::errno_code(errno));
    }
    if (got == 0) {
      line.text = std::move(buffered_);
      buffered_.clear();
      return line;
    }
    buffered_.append(block, static_cast<std::size_t>(got));
  }
}

}  // namespace brindlemoor::voice
