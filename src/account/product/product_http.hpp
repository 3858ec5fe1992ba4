#pragma once
// The URL rules and the HTTP client of all product account requests: https
// only, no user information, no fragment; one 15-second time-out per
// request, no redirects, reply bodies held to 1 MiB.

#include "account/product/product_auth_config.hpp"
#include "http_client/http_client.hpp"
#include "platform/desktop/web_url.hpp"
#include "records/product_auth_error.hpp"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace brindlemoor::account {

inline constexpr std::size_t max_product_reply_bytes = 1048576;

// At most 2048 bytes, no NUL, CR or LF, absolute, no user name or password,
// a host, the scheme https and no fragment; with `require_base` also no query
// and a path that ends in "/". Else `InvalidResponse`.
std::expected<platform::WebUrl, ProductAuthError> parse_https_url(std::string_view text, bool require_base);

// The issuer with exactly one trailing "/", as a base URL.
std::expected<platform::WebUrl, ProductAuthError> issuer_base_url(std::string_view issuer);

// A client identifier of 1 to 256 bytes without NUL, CR or LF, and an
// issuer that makes a base URL.
bool is_product_sign_in_configured(const ProductAuthConfig& config);

// `reference` resolved against `base` as a browser resolves a link: an
// absolute URL stays, "//host…" takes the base's scheme, "/path" its origin,
// "?q" and "#f" its path, and any other text replaces the last segment of its
// path. None when the result does not parse.
std::optional<platform::WebUrl> resolve_url_reference(const platform::WebUrl& base, std::string_view reference);

// Same scheme, host and effective port; a scheme without a tuple origin
// (anything but http, https, ws, wss and ftp) never matches.
bool same_url_origin(const platform::WebUrl& a, const platform::WebUrl& b);

// `Network` when it cannot be built.
std::expected<http_client::HttpClient, ProductAuthError> build_product_http_client();

}  // namespace brindlemoor::account
