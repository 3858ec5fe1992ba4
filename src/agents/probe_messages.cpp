#include "agents/probe_messages.hpp"

#include "support/decimal_text.hpp"
#include "support/utf8.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace brindlemoor::agents {
namespace {

constexpr std::size_t read_buffer_bytes = 8192;

// Buffered reads of the program's output that give up when `wake` is
// signalled, so that the owner can stop the reader at any time.
class OutputReader {
 public:
  OutputReader(int output, int wake) : output_(output), wake_(wake) {}

  // Up to and including the next line feed, at most `limit` bytes; none at
  // the end of the output (with nothing read) or on an error.
  std::optional<std::string> read_line(std::size_t limit) {
    std::string line;
    while (line.size() < limit) {
      if (start_ == end_ && !fill()) break;
      const std::size_t room = limit - line.size();
      const std::size_t available = std::min(end_ - start_, room);
      const char* begin = buffer_ + start_;
      const void* newline = std::memchr(begin, '\n', available);
      const std::size_t take =
          newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - begin) + 1 : available;
      line.append(begin, take);
      start_ += take;
      if (newline) return line;
    }
    if (failed_ || line.empty()) return std::nullopt;
    return line;
  }

  // Exactly `count` bytes; none when the output ends first or fails.
  std::optional<std::string> read_exact(std::size_t count) {
    std::string bytes;
    bytes.reserve(count);
    while (bytes.size() < count) {
      if (start_ == end_ && !fill()) return std::nullopt;
      const std::size_t take = std::min(end_ - start_, count - bytes.size());
      bytes.append(buffer_ + start_, take);
      start_ += take;
    }
    return bytes;
  }

 private:
  bool fill() {
    while (true) {
      pollfd watch[2] = {{output_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(watch, 2, -1) < 0) {
        if (errno == EINTR) continue;
        failed_ = true;
        return false;
      }
      if (watch[1].revents != 0) {
        failed_ = true;
        return false;
      }
      const ssize_t got = ::read(output_, buffer_, sizeof buffer_);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got < 0) failed_ = true;
      if (got <= 0) return false;
      start_ = 0;
      end_ = static_cast<std::size_t>(got);
      return true;
    }
  }

  int output_;
  int wake_;
  char buffer_[read_buffer_bytes];
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool failed_ = false;
};

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The body of the next Content-Length framed message.
std::optional<std::string> read_framed_message(OutputReader& reader) {
  std::optional<std::uint64_t> length;
  std::size_t header_bytes = 0;
  while (true) {
    auto line = reader.read_line(max_probe_header_bytes + 1);
    if (!line) return std::nullopt;
    header_bytes += line->size();
    if (header_bytes > max_probe_header_bytes) return std::nullopt;
    if (*line == "\r\n" || *line == "\n") break;
    const auto colon = line->find(':');
    if (colon == std::string::npos ||
        !equals_ignoring_ascii_case(std::string_view(*line).substr(0, colon), "Content-Length")) {
      continue;
    }
    length = parse_content_length_value(std::string_view(*line).substr(colon + 1));
  }
  if (!length || *length == 0 || *length > max_probe_message_bytes) return std::nullopt;
  return reader.read_exact(static_cast<std::size_t>(*length));
}

}  // namespace

std::optional<std::uint64_t> parse_content_length_value(std::string_view text) {
  return support::parse_decimal_u64(support::trim_white_space(text));
}

void read_probe_messages(int output, int wake, ProbeQueue& queue, bool content_length_framing) {
  OutputReader reader(output, wake);
  std::size_t total = 0;
  while (true) {
    auto message = content_length_framing ? read_framed_message(reader) : reader.read_line(max_probe_message_bytes + 1);
    if (!message || message->size() > max_probe_message_bytes) break;
    total += message->size();
    if (total > max_probe_message_bytes) break;
    auto value = nlohmann::json::parse(*message, nullptr, false);
    if (value.is_discarded()) continue;
    if (queue.push(std::move(value)) != ProbeQueue::Offer::placed) break;
  }
  queue.close_sending();
}

std::string frame_probe_message(const nlohmann::json& value, bool content_length_framing) {
  const std::string body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (!content_length_framing) return body + "\n";
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace brindlemoor::agents
