#pragma once
// The read loop of every MCP server on standard input and output: one
// message per line, read through a bounded buffer so that an endless line
// cannot fill the memory.

#include <cstddef>
#include <functional>
#include <string_view>

namespace brindlemoor::jsonrpc {

enum class LineLoopEnd {
  input_ended,
  input_failed,
  line_too_long,  // only when the loop was told to end on one
  taker_ended,    // the taker of a line said so
};

struct LineLoopRules {
  // The most bytes a line may hold without its line end (a line feed, and a
  // carriage return right before it).
  std::size_t limit = 0;
  // A longer line ends the loop instead of being read to its end and dropped.
  bool end_on_too_long = false;
};

// Hands each line of `input` to `take` (false ends the loop) until the input
// ends or fails; the last line needs no line feed.
LineLoopEnd serve_lines(int input, const LineLoopRules& rules, const std::function<bool(std::string_view)>& take);

}  // namespace brindlemoor::jsonrpc
