#include "support/threads/bounded_line_reader.hpp"

#include <cerrno>
#include <string_view>

#include <poll.h>
#include <unistd.h>

namespace brindlemoor::support {

BoundedLineReader::Read BoundedLineReader::next(std::string& line) {
  line.clear();
  // Without its line end, one byte more than the limit is kept, so that a
  // carriage return that turns out to end the line can still be taken off.
  const std::size_t kept = keep_line_ends_ ? limit_ : limit_ + 1;
  bool over = false;
  bool any = false;
  bool fed = false;
  while (true) {
    if (start_ == end_) {
      const Fill filled = fill();
      if (filled == Fill::failed) return Read::failed;
      if (filled == Fill::end) {
        if (!any) return Read::end;
        break;
      }
    }
    any = true;
    const std::string_view available(buffer_.data() + start_, end_ - start_);
    const std::size_t feed = available.find('\n');
    const std::size_t through = feed == std::string_view::npos ? available.size() : feed + 1;
    const std::string_view piece = available.substr(0, keep_line_ends_ ? through : feed);
    start_ += through;
    if (!over) {
      if (line.size() + piece.size() > kept) {
        over = true;
        line.clear();
        if (stop_at_limit_) return Read::too_long;
      } else {
        line.append(piece);
      }
    }
    if (feed != std::string_view::npos) {
      fed = true;
      break;
    }
  }
  if (!keep_line_ends_ && fed && !over && !line.empty() && line.back() == '\r') line.pop_back();
  if (over || line.size() > limit_) {
    line.clear();
    return Read::too_long;
  }
  return Read::line;
}

BoundedLineReader::Fill BoundedLineReader::fill() {
  while (true) {
    if (exit_watch_ >= 0) {
      pollfd watched[2] = {{input_, POLLIN, 0}, {exit_watch_, POLLIN, 0}};
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return Fill::failed;
      }
      // The writer has ended and the pipe holds nothing more.
      if (watched[0].revents == 0) return Fill::end;
    }
    const ssize_t got = ::read(input_, buffer_.data(), buffer_.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Fill::failed;
    if (got == 0) return Fill::end;
    start_ = 0;
    end_ = static_cast<std::size_t>(got);
    bytes_read_ += end_;
    return Fill::data;
  }
}

}  // namespace brindlemoor::support
