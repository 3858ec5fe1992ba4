#include "connectors/remote_endpoint.hpp"

#include "support/curl_library.hpp"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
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

bool is_refused_ipv4(const std::array<std::uint8_t, 4>& a) {
  return a[0] == 10 || a[0] == 127 || (a[0] == 172 && (a[1] & 0xF0U) == 16) || (a[0] == 192 && a[1] == 168) ||
         (a[0] == 169 && a[1] == 254) || (a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0);
}

bool is_refused_ipv6(const std::array<std::uint8_t, 16>& a) {
  bool all_zero_but_last = true;
  for (std::size_t i = 0; i < 15; ++i) all_zero_but_last = all_zero_but_last && a[i] == 0;
  const bool unspecified_or_loopback = all_zero_but_last && (a[15] == 0 || a[15] == 1);
  const bool link_local = a[0] == 0xFE && (a[1] & 0xC0U) == 0x80;
  const bool unique_local = (a[0] & 0xFEU) == 0xFC;
  return unspecified_or_loopback || link_local || unique_local;
}

// True when the host is an address literal in a refused range. The parser
// has already turned the other IPv4 spellings (decimal, octal, hex) into
// dotted quads.
bool is_refused_address(std::string host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    if (const auto zone = host.find('%'); zone != std::string::npos) host.resize(zone);
    std::array<std::uint8_t, 16> address{};
    return inet_pton(AF_INET6, host.c_str(), address.data()) != 1 || is_refused_ipv6(address);
  }
  std::array<std::uint8_t, 4> address{};
  return inet_pton(AF_INET, host.c_str(), address.data()) == 1 && is_refused_ipv4(address);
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
  std::string lower = *host;
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  if (curl->url_set(url.get(), CURLUPART_HOST, lower.c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (part(url.get(), CURLUPART_PORT) == "443") curl->url_set(url.get(), CURLUPART_PORT, nullptr, 0);
  return part(url.get(), CURLUPART_URL);
}

bool check_optional_endpoint_url(const std::optional<std::string>& text) {
  return text.has_value() && !parse_remote_endpoint_url(*text).has_value();
}

}  // namespace brindlemoor::connectors
