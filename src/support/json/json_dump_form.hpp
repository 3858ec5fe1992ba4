#pragma once
// Whether stored JSON text is already, byte for byte, what writing its value
// again would give, so that it can be copied into an answer unparsed.

#include <string_view>

namespace brindlemoor::support {

// True when `text` is one object exactly as a compact dump of the sorted
// nlohmann::json it parses to: no white space, keys in ascending byte order
// without repeats, strings well-formed UTF-8 with only the escapes the
// library writes (\" \\ \b \f \n \r \t, and \u00xx in lower case for the
// other control characters), integers of at most 18 digits without leading
// zeros or "-0", and nesting at most 64 deep. Anything else, fractions and
// exponents among it, is false: such text must be parsed and written again.
bool is_compact_sorted_object(std::string_view text);

}  // namespace brindlemoor::support
