#include "browser/views/agent_url_rule.hpp"

#include "browser/common/path_containment.hpp"
#include "platform/desktop/web_url.hpp"
#include "platform/net/address_range.hpp"
#include "support/random/uuid.hpp"

#include <algorithm>
#include <ranges>

namespace brindlemoor::browser {
namespace {

std::unexpected<BrowserRejection> refuse(BrowserRejection kind) { return std::unexpected(kind); }

bool is_loopback_host(std::string_view host) {
  return host == "localhost" || platform::classify_address_text(host) == platform::AddressRange::loopback;
}

bool is_preview_token(std::string_view token) {
  auto is_alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  return !token.empty() && token.size() <= 128 && std::ranges::all_of(token, is_alnum);
}

std::string path_text(const platform::WebUrl& url) {
  std::string text;
  for (const auto& segment : url.path) text += "/" + segment;
  return text;
}

std::expected<std::string, BrowserRejection> check_file_url(const platform::WebUrl& url,
                                                            const AgentBrowserContext& context) {
  const auto path = platform::file_url_to_path(url);
  if (!path) return refuse(BrowserRejection::disallowed_url);
  auto resolved = resolve_path_under_root(context.root, *path);
  if (!resolved) return refuse(resolved.error());
  auto canonical = platform::path_to_file_url(*resolved);
  if (!canonical) return refuse(BrowserRejection::disallowed_url);
  canonical->query = url.query;
  canonical->fragment = url.fragment;
  return platform::serialize_web_url(*canonical);
}

std::expected<std::string, BrowserRejection> check_web_url(const platform::WebUrl& url,
                                                           const AgentBrowserContext& context) {
  if (!url.host || url.host->empty()) return refuse(BrowserRejection::disallowed_url);
  if (!is_preview_token(context.preview_token)) return refuse(BrowserRejection::invalid_identifier);
  if (std::ranges::find(url.path, "..") != url.path.end()) return refuse(BrowserRejection::disallowed_url);
  const auto session = support::parse_uuid(context.session_id);
  if (!session || !support::is_uuid_v4(context.session_id)) return refuse(BrowserRejection::invalid_identifier);

  const std::string prefix = "/preview/" + support::to_string(*session) + "/" + context.preview_token + "/";
  const std::string path = path_text(url);
  // Every loopback spelling reaches the broker's port, not only its own.
  const bool at_broker = url.scheme == "http" && is_loopback_host(*url.host) &&
                         url.port.value_or(*platform::default_port(url.scheme)) == context.port;
  const bool own_preview = at_broker && path.starts_with(prefix);
  if (at_broker && path.starts_with("/preview/") && !own_preview) return refuse(BrowserRejection::disallowed_url);
  if (!own_preview && !is_loopback_host(*url.host)) return refuse(BrowserRejection::disallowed_url);
  return platform::serialize_web_url(url);
}

}  // namespace

std::expected<std::string, BrowserRejection> check_agent_browser_url(std::string_view text,
                                                                     const AgentBrowserContext& context) {
  if (text.size() > max_browser_url_bytes) return refuse(BrowserRejection::invalid_url);
  const auto url = platform::parse_web_url(text);
  if (!url) return refuse(BrowserRejection::invalid_url);
  if (!url->username.empty() || !url->password.empty()) return refuse(BrowserRejection::disallowed_url);
  if (url->scheme == "file") return check_file_url(*url, context);
  if (url->scheme == "http" || url->scheme == "https") return check_web_url(*url, context);
  return refuse(BrowserRejection::disallowed_url);
}

}  // namespace brindlemoor::browser
