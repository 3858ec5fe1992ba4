#include "connectors/youtube/youtube_upload_destination.hpp"

#include "support/text/ascii_text.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "support/libraries/curl_library.hpp"

namespace brindlemoor::connectors {
namespace {

struct DestinationUrlDeleter {
  void operator()(CURLU* url) const { support::curl_library()->url_cleanup(url); }
};
struct DestinationTextDeleter {
  void operator()(char* text) const { support::curl_library()->free(text); }
};

std::optional<std::string> url_part(const support::CurlLibrary& curl, CURLU* url, CURLUPart which) {
  char* raw = nullptr;
  if (curl.url_get(url, which, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
  const std::unique_ptr<char, DestinationTextDeleter> owned(raw);
  return std::string(raw);
}

}  // namespace

bool is_youtube_upload_destination(std::string_view location, std::string_view domain) {
  const bool visible = std::ranges::all_of(location, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte < 0x7F);
  });
  if (!visible || location.empty() || domain.empty()) return false;
  const support::CurlLibrary* curl = support::curl_library();
  if (curl == nullptr) return false;
  const std::unique_ptr<CURLU, DestinationUrlDeleter> url(curl->url());
  if (!url) return false;
  const std::string text(location);
  if (curl->url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  const auto scheme = url_part(*curl, url.get(), CURLUPART_SCHEME);
  auto host = url_part(*curl, url.get(), CURLUPART_HOST);
  if (scheme != "https" || !host) return false;
  *host = support::ascii_lower(*host);
  return *host == domain ||
         (host->size() > domain.size() && host->ends_with(domain) && (*host)[host->size() - domain.size() - 1] == '.');
}

}  // namespace brindlemoor::connectors
