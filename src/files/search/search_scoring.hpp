#pragma once
// How well a workspace path answers a quick-open query, and the text rules
// that searching shares: full Unicode lower-casing (matched offsets are byte
// offsets in the lower-cased text) and the image names whose content is never
// searched.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/text/lower_case.hpp"

namespace brindlemoor::files {

// The lower-casing that searching shares with the rest of the program.
using support::is_ascii_text;
using support::lower_case_text;

// Lower is better; none when the path does not match at all. Both arguments
// are taken as sent: they are normalised and lower-cased here.
//   0       the file name is the query
//   11..30  the file name starts with it
//   35+     the file name contains it (plus its offset)
//   60+     the path contains it (plus its offset)
//   100+    its characters occur in order (plus the bytes passed over)
std::optional<std::uint64_t> score_search_match(std::string_view relative_path, std::string_view query);

// True when the file name's extension, lower-cased, names an image format.
bool is_image_path(std::string_view path);

}  // namespace brindlemoor::files
