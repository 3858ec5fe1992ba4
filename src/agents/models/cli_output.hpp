#pragma once
// Reading what an agent program prints when it is asked about itself: its
// output without terminal control sequences, a version in it, and whether
// its help text lists the command-line entries the system drives it with.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brindlemoor::agents {

inline constexpr std::size_t max_clean_cli_output_bytes = 65'535;

// Line feeds and carriage returns kept; escape sequences and every other
// control character (below U+0020, U+007F to U+009F) dropped. Copying stops
// once the copy passes 65,535 bytes; the copy is trimmed of white space and
// cut to 65,536 characters.
std::string clean_cli_output(std::string_view text);

// The display name without control characters, at most 1,000 characters; not trimmed.
std::string sanitize_cli_label(std::string_view name);

// The first white-space-separated piece that reads as a version ("1.2",
// "v0.45.0-beta", "(2.0.14),"), without the punctuation around it and cut
// to 80 characters; else the first trimmed line of 1 to 80 bytes; else none.
std::optional<std::string> extract_cli_version(std::string_view cleaned);

// The required entries not yet examined, in manifest order.
struct MarkerCursor {
  std::span<const std::string_view> remaining;
};

// The next entry of the cursor that the help text does not list, examining
// (and passing) every entry up to it; none once all were examined. A piece
// of the help text lists an entry when, with brackets and punctuation
// trimmed from its ends, it equals the entry or continues it with "<" or "=".
std::optional<std::string_view> find_next_missing_marker(MarkerCursor& cursor, std::string_view help);

}  // namespace brindlemoor::agents
