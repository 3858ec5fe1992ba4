#include "jsonrpc/line_loop.hpp"

#include <string>

#include "support/threads/bounded_line_reader.hpp"

namespace brindlemoor::jsonrpc {

LineLoopEnd serve_lines(int input, const LineLoopRules& rules, const std::function<bool(std::string_view)>& take) {
  support::BoundedLineReader reader(input, rules.limit);
  std::string line;
  while (true) {
    switch (reader.next(line)) {
      case support::BoundedLineReader::Read::end:
        return LineLoopEnd::input_ended;
      case support::BoundedLineReader::Read::failed:
        return LineLoopEnd::input_failed;
      case support::BoundedLineReader::Read::too_long:
        if (rules.end_on_too_long) return LineLoopEnd::line_too_long;
        continue;
      case support::BoundedLineReader::Read::line:
        break;
    }
    if (!take(line)) return LineLoopEnd::taker_ended;
  }
}

}  // namespace brindlemoor::jsonrpc
