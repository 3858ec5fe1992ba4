#include "account/product/product_auth_config.hpp"

#include "support/text/utf8.hpp"

#include <cstdlib>

// A deployment build may name its account service:
//   -DBRINDLEMOOR_DEFAULT_KEYCLOAK_ISSUER="https://…" and so on.
#ifndef BRINDLEMOOR_DEFAULT_KEYCLOAK_ISSUER
#define BRINDLEMOOR_DEFAULT_KEYCLOAK_ISSUER ""
#endif
#ifndef BRINDLEMOOR_DEFAULT_DESKTOP_CLIENT_ID
#define BRINDLEMOOR_DEFAULT_DESKTOP_CLIENT_ID "brindlemoor-desktop"
#endif
#ifndef BRINDLEMOOR_DEFAULT_ACCOUNT_URL
#define BRINDLEMOOR_DEFAULT_ACCOUNT_URL ""
#endif

namespace brindlemoor::account {
namespace {

std::optional<std::string> configured_value(const char* variable, std::string_view compiled) {
  const char* value = std::getenv(variable);
  return normalize_product_config_value(value != nullptr ? std::string_view(value) : compiled);
}

}  // namespace

std::optional<std::string> normalize_product_config_value(std::string_view value) {
  value = support::trim_white_space(value);
  while (!value.empty() && value.back() == '/') value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

ProductAuthConfig load_product_auth_config() {
  ProductAuthConfig config;
  config.client_id = configured_value("BRINDLEMOOR_DESKTOP_CLIENT_ID", BRINDLEMOOR_DEFAULT_DESKTOP_CLIENT_ID)
                         .value_or(std::string(default_product_client_id));
  config.issuer = configured_value("BRINDLEMOOR_KEYCLOAK_ISSUER", BRINDLEMOOR_DEFAULT_KEYCLOAK_ISSUER);
  config.account_url = configured_value("BRINDLEMOOR_ACCOUNT_URL", BRINDLEMOOR_DEFAULT_ACCOUNT_URL);
  return config;
}

}  // namespace brindlemoor::account
