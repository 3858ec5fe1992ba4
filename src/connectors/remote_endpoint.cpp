#include "connectors/remote_endpoint.hpp"

#include "support/curl_library.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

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

std::string ascii_lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return text;
}

// Each accepted scheme with its default port.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> schemes{
    {{"http", "80"}, {"https", "443"}, {"ws", "80"}, {"wss", "443"}}};

}  // namespace

std::optional<std::string> parse_remote_endpoint_url(std::string_view text) {
  // The parser reads a C string: a NUL inside would silently cut the address.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const support::CurlLibrary* curl = support::curl_library();
  if (curl == nullptr) return std::nullopt;
  const std::unique_ptr<CURLU, UrlDeleter> url(curl->url());
  if (!url) return std::nullopt;
  const std::string input(text);
  // Web-socket schemes are not known to every libcurl build; the check below decides.
  if (curl->url_set(url.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  const auto scheme = part(url.get(), CURLUPART_SCHEME);
  const auto host = part(url.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  const auto known =
      std::ranges::find(schemes, ascii_lower(*scheme), [](const auto& entry) { return std::string(entry.first); });
  if (known == schemes.end()) return std::nullopt;
  if (curl->url_set(url.get(), CURLUPART_HOST, ascii_lower(*host).c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (part(url.get(), CURLUPART_PORT) == std::string(known->second)) {
    curl->url_set(url.get(), CURLUPART_PORT, nullptr, 0);
  }
  return part(url.get(), CURLUPART_URL);
}

}  // namespace brindlemoor::connectors
