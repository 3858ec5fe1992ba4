#pragma once
// The product account's configuration: the desktop program's OpenID Connect
// client, the account service's realm and the product web site. The build
// may compile defaults in; the environment overrides them.

#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::account {

inline constexpr std::string_view default_product_client_id = "brindlemoor-desktop";

struct ProductAuthConfig {
  std::string client_id{default_product_client_id};
  std::optional<std::string> issuer;       // https URL of the realm
  std::optional<std::string> account_url;  // https root of the product web site
};

// Trims white space at both ends, then every trailing "/"; empty is none.
std::optional<std::string> normalize_product_config_value(std::string_view value);

// The compiled defaults (none for the issuer and the site unless the build
// sets them), each replaced by BRINDLEMOOR_KEYCLOAK_ISSUER,
// BRINDLEMOOR_DESKTOP_CLIENT_ID or BRINDLEMOOR_ACCOUNT_URL when set, and
// normalised.
ProductAuthConfig load_product_auth_config();

}  // namespace brindlemoor::account
