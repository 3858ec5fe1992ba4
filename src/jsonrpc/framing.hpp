#pragma once
// How JSON-RPC messages are cut out of a byte stream: one per line, or each
// behind a "Content-Length" header block. The decoder takes the bytes as they
// come, in any split, and hands out whole message bodies; the encoder frames
// one body.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::jsonrpc {

enum class Framing : std::uint8_t {
  newline,         // one message per line; a carriage return before the line feed is dropped
  content_length,  // "Content-Length: <n>" among headers, a blank line, then n bytes
};

// The most bytes one message body may hold unless its owner says otherwise.
inline constexpr std::size_t default_message_limit = 2'097'152;

// The most bytes a header block may hold before its blank line.
inline constexpr std::size_t header_block_limit = 16'384;

// How a "Content-Length" header block is read.
enum class HeaderReading : std::uint8_t {
  // The protocols' own spelling: the first line that begins "Content-Length:"
  // gives the length, headers must be UTF-8, the block ends at "\r\n\r\n"
  // and may hold header_block_limit bytes.
  exact,
  // As agent programs write it in their service modes: a name of
  // "Content-Length" in any ASCII case, the last such line counting (one
  // whose value does not read clears it), a blank line of "\n" or "\r\n"
  // ending the block, at most lenient_header_block_limit bytes of headers,
  // and a length of 0 refused.
  lenient,
};

inline constexpr std::size_t lenient_header_block_limit = 8'192;

enum class FrameFault : std::uint8_t {
  too_large,          // a body (or a line) past the limit, or an endless header block
  invalid_length,     // no Content-Length line, or one whose value is not a decimal number
  headers_not_utf8,
  invalid_body,       // a body that is not one JSON text in UTF-8, for a peer that ends on one
};

// Why the stream cannot be read on; `text` is a sentence for a log or a user.
struct FrameError {
  FrameFault fault = FrameFault::too_large;
  std::string text;

  bool operator==(const FrameError&) const = default;
};

// The framed bytes of one body. The caller keeps the body within its limit.
std::string encode_frame(Framing framing, std::string_view body);

class FrameDecoder {
 public:
  explicit FrameDecoder(Framing framing, std::size_t limit = default_message_limit,
                        HeaderReading headers = HeaderReading::exact)
      : framing_(framing), limit_(limit), headers_(headers) {}

  // The bodies completed by `bytes`, in order. A fault ends the stream: the
  // bodies this piece completed before it are dropped, and every later feed
  // answers the same fault.
  std::expected<std::vector<std::string>, FrameError> feed(std::string_view bytes);
  // As feed, appending each body to `bodies` as it completes: those before a
  // fault stay there.
  std::expected<void, FrameError> feed_into(std::string_view bytes, std::vector<std::string>& bodies);

  Framing framing() const { return framing_; }
  std::size_t limit() const { return limit_; }

 private:
  std::expected<void, FrameError> take_lines(std::vector<std::string>& bodies);
  std::expected<void, FrameError> take_frames(std::vector<std::string>& bodies);

  Framing framing_;
  std::size_t limit_;
  HeaderReading headers_;
  std::string buffer_;
  std::size_t consumed_ = 0;  // bytes at the front of buffer_ already handed out
  std::size_t scanned_ = 0;   // bytes after consumed_ known to hold no line end
  std::optional<FrameError> fault_;
};

}  // namespace brindlemoor::jsonrpc
