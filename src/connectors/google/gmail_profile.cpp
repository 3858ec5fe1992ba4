#include "connectors/google/gmail_profile.hpp"

#include <nlohmann/json.hpp>

#include "connectors/google/google_addresses.hpp"

namespace brindlemoor::connectors {
namespace {

constexpr std::string_view profile_unreachable = "Brindlemoor could not read the connected Gmail profile.";
constexpr std::string_view profile_denied =
    "Google profile_denied access to the Gmail profile. Enable the Gmail API and check the OAuth scopes.";
constexpr std::string_view profile_not_json = "Google returned an invalid Gmail profile.";
constexpr std::string_view profile_no_address = "The connected Google account does not expose a Gmail address.";
constexpr std::size_t profile_max_address_bytes = 320;

}  // namespace

std::expected<std::string, std::string> read_gmail_address(http_client::HttpClient& client,
                                                           std::string_view access_token) {
  auto reply = client.get(gmail_profile_address(),
                          {{"Accept", "application/json"}, {"Authorization", "Bearer " + std::string(access_token)}});
  if (!reply) return std::unexpected(std::string(profile_unreachable));
  if (reply->status >= 400) return std::unexpected(std::string(profile_denied));
  const auto profile = nlohmann::json::parse(reply->body, nullptr, false);
  if (profile.is_discarded()) return std::unexpected(std::string(profile_not_json));
  const auto address = profile.is_object() ? profile.find("emailAddress") : profile.end();
  if (address == profile.end() || !address->is_string()) return std::unexpected(std::string(profile_no_address));
  const std::string& text = address->get_ref<const std::string&>();
  if (text.size() > profile_max_address_bytes ||
      text.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) {
    return std::unexpected(std::string(profile_no_address));
  }
  return text;
}

}  // namespace brindlemoor::connectors
