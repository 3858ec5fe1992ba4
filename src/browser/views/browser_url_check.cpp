#include "browser/views/browser_url_check.hpp"

#include "browser/views/agent_url_rule.hpp"
#include "platform/desktop/web_url.hpp"

namespace brindlemoor::browser {

std::expected<support::Uuid, BrowserRejection> parse_browser_id(std::string_view text) {
  const auto id = support::parse_uuid(text);
  if (!id || id->version() != 4 || !id->has_rfc4122_variant()) {
    return std::unexpected(BrowserRejection::invalid_identifier);
  }
  return *id;
}

std::expected<std::string, BrowserRejection> check_browser_url(std::string_view url) {
  if (url == "about:blank") return std::string(url);
  if (url.size() > max_browser_url_bytes) return std::unexpected(BrowserRejection::invalid_url);
  const auto parsed = platform::parse_web_url(url);
  if (!parsed) return std::unexpected(BrowserRejection::invalid_url);
  if ((parsed->scheme != "http" && parsed->scheme != "https") || !parsed->host || parsed->host->empty() ||
      !parsed->username.empty() || !parsed->password.empty()) {
    return std::unexpected(BrowserRejection::disallowed_url);
  }
  return platform::serialize_web_url(*parsed);
}

}  // namespace brindlemoor::browser
