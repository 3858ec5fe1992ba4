#pragma once
// Finding the first line of a file's bytes whose lower-cased text holds a
// lower-cased query. The bytes are read as UTF-8 (what is not UTF-8 counts as
// U+FFFD) and split at each line feed, without the carriage return that ends
// a line.
//
// Most files are ASCII: there one pass over the bytes both proves them ASCII
// and looks for the query, without copying or lower-casing anything. From the
// first line that holds another byte on, lines are decoded and lower-cased
// one by one, as full Unicode lower-casing may change their length.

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
  // Asked before each line that is decoded one by one; true stops the search.
  const std::function<bool()>* cancelled = nullptr;
};

// The first line holding the query; none when no line does. `stopped` is set
// when `cancelled` ended the search first.
std::optional<LineHit> first_line_hit(std::string_view bytes, const LineSearch& search, bool& stopped);

}  // namespace brindlemoor::files
