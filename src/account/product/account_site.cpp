#include "account/product/account_site.hpp"

#include "account/product/product_http.hpp"
#include "account/product/product_oidc.hpp"
#include "support/json/json_text.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::account {
namespace {

std::unexpected<ProductAuthError> site_fails(ProductAuthError kind) { return std::unexpected(kind); }

// The account site's URL and the address of `path` on it.
struct SiteAddress {
  platform::WebUrl site;
  std::string address;
};

TokenResult<SiteAddress> site_address(const ProductAuthService& service, std::string_view path) {
  if (!service.config.account_url) return site_fails(ProductAuthError::NotConfigured);
  auto site = parse_https_url(*service.config.account_url, false);
  if (!site) return std::unexpected(site.error());
  const auto resolved = resolve_url_reference(*site, path);
  if (!resolved) return site_fails(ProductAuthError::InvalidResponse);
  return SiteAddress{std::move(*site), platform::serialize_web_url(*resolved)};
}

// `url` of the hand-off reply: unknown keys ignored, `url` and `error` text
// or null, a key given twice refused.
TokenResult<std::string> handoff_url(const std::string& body) {
  auto document = support::parse_json_document(body, support::DuplicateKeys::refuse);
  if (!document || !document->value.is_object()) return site_fails(ProductAuthError::InvalidResponse);
  const auto& object = document->value;
  const auto error = object.find("error");
  if (error != object.end() && !error->is_null() && !error->is_string()) {
    return site_fails(ProductAuthError::InvalidResponse);
  }
  const auto url = object.find("url");
  if (url == object.end() || !url->is_string()) return site_fails(ProductAuthError::InvalidResponse);
  return url->get<std::string>();
}

TokenResult<std::string> create_browser_handoff(const ProductAuthService& service, const StoredTokens& tokens,
                                                bool may_retry) {
  auto address = site_address(service, "/api/v1/browser-handoffs");
  if (!address) return std::unexpected(address.error());
  auto client = build_product_http_client();
  if (!client) return std::unexpected(client.error());
  auto response = client->post(address->address, {{"Authorization", "Bearer " + tokens.access_token}}, "");
  if (!response) return site_fails(ProductAuthError::Network);
  if (response->status == 401 && may_retry) {
    auto renewed = refresh_product_tokens(service, tokens);
    if (!renewed) return std::unexpected(renewed.error());
    return create_browser_handoff(service, *renewed, false);
  }
  if (response->status < 200 || response->status > 299 || response->body_over_limit) {
    return site_fails(ProductAuthError::InvalidResponse);
  }
  auto url = handoff_url(response->body);
  if (!url) return std::unexpected(url.error());
  const auto resolved = resolve_url_reference(address->site, *url);
  if (!resolved) return site_fails(ProductAuthError::InvalidResponse);
  // The site may send the browser only to its own pages.
  auto site = parse_https_url(*service.config.account_url, false);
  if (!site) return std::unexpected(site.error());
  if (!same_url_origin(*resolved, *site)) return site_fails(ProductAuthError::InvalidResponse);
  return platform::serialize_web_url(*resolved);
}

TokenResult<void> submit_feedback(const ProductAuthService& service, const StoredTokens& tokens,
                                  const Feedback& feedback, bool allow_retry) {
  auto address = site_address(service, "/api/v1/feedback");
  if (!address) return std::unexpected(address.error());
  auto client = build_product_http_client();
  if (!client) return std::unexpected(client.error());
  auto response = client->post(
      address->address, {{"authorization", "Bearer " + tokens.access_token}, {"content-type", "application/json"}},
      feedback_body(feedback));
  if (!response) return site_fails(ProductAuthError::Network);
  if (response->status >= 200 && response->status <= 299) return {};
  if (response->status == 401) {
    if (!allow_retry) return site_fails(ProductAuthError::SessionExpired);
    auto renewed = refresh_product_tokens(service, tokens);
    if (!renewed) return std::unexpected(renewed.error());
    return submit_feedback(service, *renewed, feedback, false);
  }
  return site_fails(ProductAuthError::InvalidResponse);
}

}  // namespace

TokenResult<void> open_account_page(const ProductAuthService& service) {
  auto lock = acquire_product_auth_mutex(service);
  if (!lock) return std::unexpected(lock.error());
  auto tokens = get_product_access_token(service);
  if (!tokens) return std::unexpected(tokens.error());
  if (!*tokens) return site_fails(ProductAuthError::SessionExpired);
  auto url = create_browser_handoff(service, **tokens, true);
  if (!url) return std::unexpected(url.error());
  return (*service.open_url)(*url);
}

const support::RecordReader<Feedback>& record_reader(support::Tag<Feedback>) {
  using R = Feedback;
  using support::field;
  static const support::RecordReader<R> reader(
      "Feedback", support::UnknownKeys::refuse,
      {field("category", &R::category), field("message", &R::message), field("subject", &R::subject),
       field("submissionId", &R::submission_id)});
  return reader;
}

std::string feedback_body(const Feedback& feedback) {
  return support::write_record<nlohmann::ordered_json>(feedback).dump();
}

TokenResult<void> run_feedback_submission(const ProductAuthService& service, const Feedback& feedback) {
  auto lock = acquire_product_auth_mutex(service);
  if (!lock) return std::unexpected(lock.error());
  auto tokens = get_product_access_token(service);
  if (!tokens) return std::unexpected(tokens.error());
  if (!*tokens) return site_fails(ProductAuthError::SessionExpired);
  return submit_feedback(service, **tokens, feedback, true);
}

}  // namespace brindlemoor::account
