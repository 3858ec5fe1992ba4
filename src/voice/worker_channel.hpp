#pragma once
// The pipes to a running speech worker: its standard input, and a reader of
// its standard output that hands back one reply line at a time.

#include "platform/process/unique_fd.hpp"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace brindlemoor::voice {

// The most bytes read for one reply, its line feed included.
inline constexpr std::size_t reply_line_limit = 262'144;

struct ReplyLine {
  std::string text;  // without its line feed
  // False when the stream ended first, or the limit cut the line.
  bool complete = false;
};

class WorkerChannel {
 public:
  WorkerChannel(platform::UniqueFd input, platform::UniqueFd output);

  // Writes all of `bytes` to the worker; the system's error on failure.
  std::expected<void, std::error_code> send(std::string_view bytes);

  // Reads up to the next line feed, at most reply_line_limit bytes in all.
  // What follows a line stays buffered for the next read. An empty,
  // incomplete line means the worker closed its output.
  std::expected<ReplyLine, std::error_code> read_line();

 private:
  platform::UniqueFd input_;
  platform::UniqueFd output_;
  std::string buffered_;
};

}  // namespace brindlemoor::voice
