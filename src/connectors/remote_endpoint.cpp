#include "connectors/remote_endpoint.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include <curl/curl.h>

namespace brindlemoor::connectors {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, which, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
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
  const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::nullopt;
  const std::string input(text);
  // Web-socket schemes are not known to every libcurl build; the check below decides.
  if (curl_url_set(url.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  const auto scheme = part(url.get(), CURLUPART_SCHEME);
  const auto host = part(url.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  const auto known = std::ranges::find(schemes, ascii_lower(*scheme), [](const auto& entry) {
    return std::string(entry.first);
  });
  if (known == schemes.end()) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_HOST, ascii_lower(*host).c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (part(url.get(), CURLUPART_PORT) == std::string(known->second)) {
    curl_url_set(url.get(), CURLUPART_PORT, nullptr, 0);
  }
  return part(url.get(), CURLUPART_URL);
}

}  // namespace brindlemoor::connectors
