#pragma once
// Finding the first line of a file's bytes whose lower-cased text holds a
// lower-cased query. The bytes are read as UTF-8 (what is not UTF-8 counts as
// U+FFFD) and split at each line feed, without the carriage return that ends
// a line.
//
// The bytes are never decoded or lower-cased as a whole: the query's letters
// are matched in either case over the raw bytes, and only a line that may
// hold the query without plainly holding it (one with bytes of 0x80 or
// above) is decoded and lower-cased, alone, to decide.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::files {

struct LineHit {
  std::uint64_t line = 0;    // 1-based
  std::uint64_t column = 0;  // 1 + byte offset in the lower-cased line
  std::string preview;       // the line trimmed, at most `preview_chars` characters

  friend bool operator==(const LineHit&, const LineHit&) = default;
};

struct LineSearch {
  std::string_view lowered_query;
  std::size_t preview_chars = 0;
  // Asked before the search and before each line it judges; true stops it.
  const std::function<bool()>* cancelled = nullptr;
};

// The first line holding the query; none when no line does. `stopped` is set
// when `cancelled` ended the search first.
std::optional<LineHit> first_line_hit(std::string_view bytes, const LineSearch& search, bool& stopped);

}  // namespace brindlemoor::files
