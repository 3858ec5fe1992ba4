#include "account/product/product_http.hpp"

#include "http_client/outbound_settings.hpp"

#include <algorithm>
#include <array>
#include <chrono>

namespace brindlemoor::account {
namespace {

constexpr std::size_t max_product_url_bytes = 2048;

std::unexpected<ProductAuthError> invalid_url() { return std::unexpected(ProductAuthError::InvalidResponse); }

bool has_tuple_origin(std::string_view scheme) {
  constexpr std::array<std::string_view, 5> schemes{"http", "https", "ws", "wss", "ftp"};
  return std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
}

std::string origin_prefix(const platform::WebUrl& url) {
  std::string prefix = url.scheme + "://" + url.host.value_or("");
  if (url.port) prefix += ":" + std::to_string(*url.port);
  return prefix;
}

bool is_slash(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::expected<platform::WebUrl, ProductAuthError> parse_https_url(std::string_view text, bool require_base) {
  if (text.size() > max_product_url_bytes ||
      text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) {
    return invalid_url();
  }
  auto url = platform::parse_web_url(text);
  if (!url || !url->username.empty() || !url->password.empty() || !url->host || url->scheme != "https" ||
      url->fragment) {
    return invalid_url();
  }
  if (require_base && (url->query || url->path.empty() || !url->path.back().empty())) return invalid_url();
  return std::move(*url);
}

std::expected<platform::WebUrl, ProductAuthError> issuer_base_url(std::string_view issuer) {
  while (!issuer.empty() && issuer.back() == '/') issuer.remove_suffix(1);
  return parse_https_url(std::string(issuer) + "/", true);
}

bool is_product_sign_in_configured(const ProductAuthConfig& config) {
  const auto& id = config.client_id;
  return !id.empty() && id.size() <= 256 && id.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos &&
         config.issuer && issuer_base_url(*config.issuer).has_value();
}

std::optional<platform::WebUrl> resolve_url_reference(const platform::WebUrl& base, std::string_view reference) {
  if (auto absolute = platform::parse_web_url(reference)) return absolute;
  if (base.opaque_path) return std::nullopt;
  std::string joined;
  if (reference.size() >= 2 && is_slash(reference[0]) && is_slash(reference[1])) {
    joined = base.scheme + ":" + std::string(reference);
  } else if (!reference.empty() && is_slash(reference[0])) {
    joined = origin_prefix(base) + std::string(reference);
  } else {
    platform::WebUrl directory = base;
    directory.fragment.reset();
    if (reference.empty() || reference[0] != '#') directory.query.reset();
    if (!reference.empty() && reference[0] != '?' && reference[0] != '#' && !directory.path.empty()) {
      directory.path.back().clear();
    }
    joined = platform::serialize_web_url(directory) + std::string(reference);
  }
  return platform::parse_web_url(joined);
}

bool same_url_origin(const platform::WebUrl& a, const platform::WebUrl& b) {
  if (!has_tuple_origin(a.scheme) || !has_tuple_origin(b.scheme)) return false;
  const auto port_of = [](const platform::WebUrl& url) {
    return url.port ? url.port : platform::default_port(url.scheme);
  };
  return a.scheme == b.scheme && a.host == b.host && port_of(a) == port_of(b);
}

std::expected<http_client::HttpClient, ProductAuthError> build_product_http_client() {
  auto client = http_client::HttpClient::create({.protocol = "https",
                                                 .timeout = std::chrono::seconds(15),
                                                 .ca_file = http_client::outbound_ca_file(),
                                                 .max_body_bytes = max_product_reply_bytes});
  if (!client) return std::unexpected(ProductAuthError::Network);
  return std::move(*client);
}

}  // namespace brindlemoor::account
