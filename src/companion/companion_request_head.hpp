#pragma once
// The head of one phone request: parsed by hand, because the companion's
// limits and answers (64 fields, the Content-Length rules, which status for
// which fault) are its own.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlemoor::companion {

inline constexpr std::size_t companion_head_limit = 16'384;  // bytes, the final CR LF CR LF included
inline constexpr std::size_t companion_body_limit = 131'072;
inline constexpr std::size_t companion_header_field_limit = 64;

using CompanionHeaders = std::vector<std::pair<std::string, std::string>>;

struct CompanionRequestHead {
  std::string method;
  std::string path;          // the target as sent: begins with "/", nothing decoded
  CompanionHeaders headers;  // in arrival order
  std::size_t body_length = 0;
};

// Reads a complete head (up to and including CR LF CR LF) of HTTP/1.0 or
// HTTP/1.1 in origin form. The refusal is the status to answer with: 400
// for anything malformed or a Transfer-Encoding, Expect or repeated or
// non-decimal Content-Length field, 411 for POST without a length, 413 for
// a length above companion_body_limit.
std::expected<CompanionRequestHead, std::uint16_t> read_companion_request_head(std::string_view head);

}  // namespace brindlemoor::companion
