#pragma once
// What a preview accepts: its id, the addresses it may show (also its
// navigation filter), its rectangle, its scale and its debugging port. Each
// rule answers the first text that applies.

#include "browser/previews/preview_state.hpp"
#include "platform/desktop/web_url.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::browser {

inline constexpr std::size_t max_preview_url_bytes = 4096;

// 1 to 64 bytes of `a`-`z`, `0`-`9` and `-`.
std::expected<void, std::string> validate_preview_id(std::string_view id);

// "about:blank", or an http(s) URL with a host and without credentials; the
// parsed URL, whose serialisation is the address to navigate to.
std::expected<platform::WebUrl, std::string> validate_preview_url(std::string_view url);

// Finite, not negative, at least 1 wide and high, at most 16384 each.
std::expected<void, std::string> validate_preview_bounds(const PreviewBounds& bounds);

// One of 0.9, 1, 1.1 and 1.5, within the float epsilon.
std::expected<void, std::string> validate_preview_scale(double scale);

// None, or 1024 and above.
std::expected<void, std::string> validate_preview_debug_port(std::optional<std::uint16_t> port);

}  // namespace brindlemoor::browser
