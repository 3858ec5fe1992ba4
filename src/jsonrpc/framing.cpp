#include "jsonrpc/framing.hpp"

#include "support/decimal_text.hpp"
#include "support/utf8.hpp"

#include <fmt/format.h>

namespace brindlemoor::jsonrpc {
namespace {

constexpr std::string_view length_header = "Content-Length:";
constexpr std::string_view header_end = "\r\n\r\n";

FrameError too_large(std::size_t limit) {
  return {FrameFault::too_large, fmt::format("JSON-RPC message exceeds the limit of {} bytes", limit)};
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
  return std::unexpected(FrameError{FrameFault::invalid_length, "JSON-RPC frame has an invalid Content-Length"});
}

}  // namespace

std::string encode_frame(Framing framing, std::string_view body) {
  if (framing == Framing::newline) return fmt::format("{}\n", body);
  return fmt::format("Content-Length: {}\r\n\r\n{}", body.size(), body);
}

std::expected<std::vector<std::string>, FrameError> FrameDecoder::feed(std::string_view bytes) {
  if (fault_) return std::unexpected(*fault_);
  buffer_.append(bytes);
  std::vector<std::string> bodies;
  auto taken = framing_ == Framing::newline ? take_lines(bodies) : take_frames(bodies);
  if (!taken) {
    fault_ = taken.error();
    buffer_.clear();
    buffer_.shrink_to_fit();
    return std::unexpected(std::move(taken.error()));
  }
  buffer_.erase(0, consumed_);
  consumed_ = 0;
  return bodies;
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
  while (true) {
    const std::string_view rest = std::string_view(buffer_).substr(consumed_);
    const auto headers_size = rest.find(header_end);
    if (headers_size == std::string_view::npos) {
      if (rest.size() > header_block_limit + header_end.size()) return std::unexpected(too_large(limit_));
      return {};
    }
    if (headers_size > header_block_limit) return std::unexpected(too_large(limit_));
    auto length = declared_length(rest.substr(0, headers_size));
    if (!length) return std::unexpected(std::move(length.error()));
    if (*length > limit_) return std::unexpected(too_large(limit_));
    const std::size_t body_start = headers_size + header_end.size();
    if (rest.size() - body_start < *length) return {};
    bodies.emplace_back(rest.substr(body_start, *length));
    consumed_ += body_start + *length;
  }
}

}  // namespace brindlemoor::jsonrpc
