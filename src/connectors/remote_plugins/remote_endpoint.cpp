#include "connectors/remote_plugins/remote_endpoint.hpp"

#include "platform/net/address_range.hpp"
#include "support/libraries/curl_library.hpp"
#include "support/text/ascii_text.hpp"

#include <memory>

namespace brindlemoor::connectors {
namespace {

// Only reached once parse_remote_endpoint_url found the library.
const support::CurlLibrary& url_parser_curl() { return *support::curl_library(); }

struct UrlDeleter {
  void operator()(CURLU* url) const { url_parser_curl().url_cleanup(url); }
};
struct TextDeleter {
  void operator()(char* text) const { url_parser_curl().free(text); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* raw = nullptr;
  if (url_parser_curl().url_get(url, which, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  const std::unique_ptr<char, TextDeleter> owned(raw);
  return std::string(raw);
}

// True when the host is an address literal outside the public ranges, or a
// bracketed text that is no IPv6 address. The parser has already turned the
// other IPv4 spellings (decimal, octal, hex) into dotted quads. Carrier-grade
// NAT addresses stay usable: providers are reached through them.
bool is_refused_address(std::string_view host) {
  const auto range = platform::classify_address_text(host);
  if (!range) return host.starts_with('[');
  return *range != platform::AddressRange::global && *range != platform::AddressRange::shared;
}

}  // namespace

std::optional<std::string> parse_remote_endpoint_url(std::string_view text) {
  // The parser reads a C string: a NUL inside would silently cut the address.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const support::CurlLibrary* curl = support::curl_library();
  if (curl == nullptr) return std::nullopt;
  const std::unique_ptr<CURLU, UrlDeleter> url(curl->url());
  if (!url) return std::nullopt;
  const std::string input(text);
  if (curl->url_set(url.get(), CURLUPART_URL, input.c_str(), 0) != CURLUE_OK) return std::nullopt;
  const auto scheme = part(url.get(), CURLUPART_SCHEME);
  const auto host = part(url.get(), CURLUPART_HOST);
  if (scheme != "https" || !host || host->empty()) return std::nullopt;
  if (part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD)) return std::nullopt;
  if (is_refused_address(*host)) return std::nullopt;
  const std::string lower = support::ascii_lower(*host);
  if (curl->url_set(url.get(), CURLUPART_HOST, lower.c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (part(url.get(), CURLUPART_PORT) == "443") curl->url_set(url.get(), CURLUPART_PORT, nullptr, 0);
  return part(url.get(), CURLUPART_URL);
}

bool check_optional_endpoint_url(const std::optional<std::string>& text) {
  return text.has_value() && !parse_remote_endpoint_url(*text).has_value();
}

}  // namespace brindlemoor::connectors
