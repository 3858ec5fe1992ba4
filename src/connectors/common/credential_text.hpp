#pragma once
// The checks every text bound for an OAuth exchange or a stored credential
// passes: bounded, not blank, and unable to split a header or a line.

#include <cstddef>
#include <string_view>

namespace brindlemoor::connectors {

// At most `limit` bytes, not blank after trimming white space, ASCII only,
// and without NUL, CR or LF (a TAB passes). The text itself is not trimmed.
bool is_valid_oauth_text(std::string_view text, std::size_t limit);

// At most `limit` bytes, not blank after trimming white space, and without
// NUL, CR or LF; other characters, non-ASCII ones included, pass.
bool is_valid_plugin_text(std::string_view text, std::size_t limit);

}  // namespace brindlemoor::connectors
