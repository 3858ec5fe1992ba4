#include "browser/previews/preview_rules.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace brindlemoor::browser {
namespace {

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, which UTF-8
// writes as 0xC2 followed by 0x80 to 0x9F).
bool holds_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

std::expected<void, std::string> validate_preview_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return preview_error("id must be 1..64 bytes");
  for (const char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
      return preview_error("id must contain only lowercase ASCII letters, digits, and hyphens");
    }
  }
  return {};
}

std::expected<platform::WebUrl, std::string> validate_preview_url(std::string_view url) {
  if (url.empty() || url.size() > max_preview_url_bytes || holds_control_character(url)) {
    return preview_error("url is empty, too long, or contains control characters");
  }
  auto parsed = platform::parse_web_url(url);
  if (!parsed) return preview_error("url must be an absolute http(s) URL or about:blank");
  if (parsed->scheme == "about" && platform::serialize_web_url(*parsed) == "about:blank") return std::move(*parsed);
  if ((parsed->scheme != "http" && parsed->scheme != "https") || !parsed->host) {
    return preview_error("only http://, https://, and about:blank are allowed");
  }
  if (!parsed->username.empty() || !parsed->password.empty()) return preview_error("URL credentials are not allowed");
  return std::move(*parsed);
}

std::expected<void, std::string> validate_preview_bounds(const PreviewBounds& bounds) {
  const std::array sides{bounds.x, bounds.y, bounds.width, bounds.height};
  for (const double side : sides) {
    if (!std::isfinite(side)) return preview_error("bounds must be finite");
  }
  if (bounds.x < 0 || bounds.y < 0 || bounds.width < 1 || bounds.height < 1) {
    return preview_error("bounds must be non-negative with positive size");
  }
  for (const double side : sides) {
    if (side > 16384) return preview_error("bounds exceed the diagnostic window limit");
  }
  return {};
}

std::expected<void, std::string> validate_preview_scale(double scale) {
  for (const double allowed : {0.9, 1.0, 1.1, 1.5}) {
    if (std::abs(scale - allowed) < std::numeric_limits<double>::epsilon()) return {};
  }
  return preview_error("scale must be exactly one of 0.9, 1, 1.1, or 1.5");
}

std::expected<void, std::string> validate_preview_debug_port(std::optional<std::uint16_t> port) {
  if (port && *port < 1024) return preview_error("debugPort must be between 1024 and 65535");
  return {};
}

}  // namespace brindlemoor::browser
