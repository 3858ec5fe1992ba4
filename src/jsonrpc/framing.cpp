#include "jsonrpc/framing.hpp"

#include "support/text/ascii_text.hpp"
#include "support/text/decimal_text.hpp"
#include "support/text/utf8.hpp"

#include <fmt/format.h>

namespace brindlemoor::jsonrpc {
namespace {

constexpr std::string_view length_header = "Content-Length:";
constexpr std::string_view header_end = "\r\n\r\n";

FrameError too_large(std::size_t limit) {
  return {FrameFault::too_large, fmt::format("JSON-RPC message exceeds the limit of {} bytes", limit)};
}

FrameError invalid_length() {
  return {FrameFault::invalid_length, "JSON-RPC frame has an invalid Content-Length"};
}

// The value of the first Content-Length line of a header block; the name is
// matched exactly, as the protocols spell it.
std::expected<std::uint64_t, FrameError> declared_length(std::string_view headers) {
  if (!support::is_valid_utf8(headers)) {
    return std::unexpected(FrameError{FrameFault::headers_not_utf8, "JSON-RPC headers are not UTF-8"});
  }
  while (true) {
    const auto end = headers.find('\n');
    const auto line = headers.substr(0, end);
    if (line.starts_with(length_header)) {
      if (auto value = support::parse_decimal_u64(support::trim_white_space(line.substr(length_header.size())))) {
        return *value;
      }
      break;
    }
    if (end == std::string_view::npos) break;
    headers.remove_prefix(end + 1);
  }
  return std::unexpected(invalid_length());
}

// Where the header block ends (a blank line) and its body begins, read
// leniently; none while no blank line has come.
struct HeaderBlock {
  std::size_t size = 0;        // the header lines, each with its line end
  std::size_t body_start = 0;  // past the blank line
};
std::optional<HeaderBlock> lenient_header_block(std::string_view rest) {
  std::size_t line_start = 0;
  while (true) {
    const auto end = rest.find('\n', line_start);
    if (end == std::string_view::npos) return std::nullopt;
    const auto line = rest.substr(line_start, end - line_start);
    if (line.empty() || line == "\r") return HeaderBlock{line_start, end + 1};
    line_start = end + 1;
  }
}

bool is_length_name(std::string_view name) { return support::equals_ascii_case_insensitive(name, "content-length"); }

std::expected<std::uint64_t, FrameError> lenient_declared_length(std::string_view headers) {
  std::optional<std::uint64_t> length;
  while (!headers.empty()) {
    const auto end = headers.find('\n');
    const auto line = headers.substr(0, end);
    headers.remove_prefix(end == std::string_view::npos ? headers.size() : end + 1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || !is_length_name(line.substr(0, colon))) continue;
    length = support::parse_decimal_u64(support::trim_white_space(line.substr(colon + 1)));
  }
  if (!length || *length == 0) return std::unexpected(invalid_length());
  return *length;
}

}  // namespace

std::string encode_frame(Framing framing, std::string_view body) {
  if (framing == Framing::newline) return fmt::format("{}\n", body);
  return fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body);
}

std::expected<std::vector<std::string>, FrameError> FrameDecoder::feed(std::string_view bytes) {
  std::vector<std::string> bodies;
  if (auto fed = feed_into(bytes, bodies); !fed) return std::unexpected(std::move(fed.error()));
  return bodies;
}

std::expected<void, FrameError> FrameDecoder::feed_into(std::string_view bytes, std::vector<std::string>& bodies) {
  if (fault_) return std::unexpected(*fault_);
  buffer_.append(bytes);
  auto taken = framing_ == Framing::newline ? take_lines(bodies) : take_frames(bodies);
  if (!taken) {
    fault_ = taken.error();
    buffer_.clear();
    buffer_.shrink_to_fit();
    return std::unexpected(std::move(taken.error()));
  }
  buffer_.erase(0, consumed_);
  consumed_ = 0;
  return {};
}

std::expected<void, FrameError> FrameDecoder::take_lines(std::vector<std::string>& bodies) {
  while (true) {
    const std::string_view rest = std::string_view(buffer_).substr(consumed_);
    const auto end = rest.find('\n', scanned_);
    if (end == std::string_view::npos) {
      // A line that is not whole yet is held only while it can still fit.
      if (rest.size() > limit_ + 1) return std::unexpected(too_large(limit_));
      scanned_ = rest.size();
      return {};
    }
    auto line = rest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > limit_) return std::unexpected(too_large(limit_));
    // Blank lines between messages carry nothing.
    if (!support::trim_white_space(line).empty()) bodies.emplace_back(line);
    consumed_ += end + 1;
    scanned_ = 0;
  }
}

std::expected<void, FrameError> FrameDecoder::take_frames(std::vector<std::string>& bodies) {
  const bool lenient = headers_ == HeaderReading::lenient;
  const std::size_t headers_limit = lenient ? lenient_header_block_limit : header_block_limit;
  while (true) {
    const std::string_view rest = std::string_view(buffer_).substr(consumed_);
    HeaderBlock block;
    if (lenient) {
      const auto found = lenient_header_block(rest);
      if (!found) {
        if (rest.size() > headers_limit + 2) return std::unexpected(too_large(limit_));
        return {};
      }
      block = *found;
    } else {
      const auto headers_size = rest.find(header_end);
      if (headers_size == std::string_view::npos) {
        if (rest.size() > headers_limit + header_end.size()) return std::unexpected(too_large(limit_));
        return {};
      }
      block = {headers_size, headers_size + header_end.size()};
    }
    if (block.size > headers_limit) return std::unexpected(too_large(limit_));
    const auto headers = rest.substr(0, block.size);
    auto length = lenient ? lenient_declared_length(headers) : declared_length(headers);
    if (!length) return std::unexpected(std::move(length.error()));
    if (*length > limit_) return std::unexpected(too_large(limit_));
    if (rest.size() - block.body_start < *length) return {};
    bodies.emplace_back(rest.substr(block.body_start, *length));
    consumed_ += block.body_start + *length;
  }
}

}  // namespace brindlemoor::jsonrpc
