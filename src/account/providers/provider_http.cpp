#include "account/providers/provider_http.hpp"

#include "core/integration_errors.hpp"
#include "http_client/outbound_settings.hpp"
#include "support/text/ascii_text.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace brindlemoor::account {
namespace {

std::optional<int> parse_number(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    const auto start = at;
    while (at < text.size() && text[at] != ' ' && text[at] != '\t') ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

// "[Day,] DD Mon YYYY HH:MM[:SS] zone", the date-time of mail headers that
// HTTP dates are a form of; the zone is GMT, UT, Z or a numeric offset.
std::optional<std::chrono::system_clock::time_point> parse_rfc2822(std::string_view text) {
  auto words = split_words(text);
  if (!words.empty() && words.front().ends_with(',')) words.erase(words.begin());
  if (words.size() != 5) return std::nullopt;
  static constexpr std::array<std::string_view, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                              "jul", "aug", "sep", "oct", "nov", "dec"};
  const auto day = parse_number(words[0]);
  const auto year = parse_number(words[2]);
  unsigned month = 0;
  for (unsigned i = 0; i < months.size(); ++i) {
    if (support::equals_ascii_case_insensitive(words[1], months[i])) month = i + 1;
  }
  if (!day || !year || month == 0) return std::nullopt;
  const auto clock = words[3];
  std::array<int, 3> parts{0, 0, 0};
  std::size_t count = 0;
  for (std::size_t at = 0; at <= clock.size();) {
    const auto end = std::min(clock.find(':', at), clock.size());
    if (count == 3) return std::nullopt;
    const auto part = clock.substr(at, end - at);
    const auto number = part.size() == 2 ? parse_number(part) : std::nullopt;
    if (!number) return std::nullopt;
    parts[count++] = *number;
    at = end + 1;
  }
  if (count < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 60) return std::nullopt;
  int offset_minutes = 0;
  const auto zone = words[4];
  if (zone == "GMT" || zone == "UT" || zone == "UTC" || zone == "Z") {
  } else if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
    const auto hours = parse_number(zone.substr(1, 2));
    const auto minutes = parse_number(zone.substr(3, 2));
    if (!hours || !minutes || *minutes > 59) return std::nullopt;
    offset_minutes = (*hours * 60 + *minutes) * (zone[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(month),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date) + std::chrono::hours(parts[0]) + std::chrono::minutes(parts[1]) +
         std::chrono::seconds(parts[2]) - std::chrono::minutes(offset_minutes);
}

std::optional<std::string_view> header_value(const http_client::HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (support::equals_ascii_case_insensitive(key, name)) return value;
  }
  return std::nullopt;
}

}  // namespace

http_client::HttpClient& ProviderHttpClient::client_for(std::string_view url) {
  return support::starts_with_ascii_case_insensitive(url, "https://") ? https_ : http_;
}

std::expected<http_client::HttpResponse, http_client::HttpError> ProviderHttpClient::get(
    const std::string& url, const http_client::HttpHeaders& headers) {
  return client_for(url).get(url, headers);
}

std::expected<http_client::HttpResponse, http_client::HttpError> ProviderHttpClient::post(
    const std::string& url, const http_client::HttpHeaders& headers, std::string_view body) {
  return client_for(url).post(url, headers, body);
}

std::expected<ProviderHttpClient, ipc::CommandError> build_provider_http_client() {
  auto settings_for = [](std::string protocol) {
    return http_client::HttpClientSettings{.protocol = std::move(protocol),
                                           .timeout = std::chrono::seconds(5),
                                           .ca_file = http_client::outbound_ca_file(),
                                           .max_body_bytes = provider_body_limit};
  };
  auto http = http_client::HttpClient::create(settings_for("http"));
  auto https = http_client::HttpClient::create(settings_for("https"));
  if (!http || !https) return std::unexpected(core::integration_operation_failed());
  return ProviderHttpClient(std::move(*http), std::move(*https));
}

std::optional<std::chrono::nanoseconds> parse_retry_after(std::string_view value,
                                                          std::chrono::system_clock::time_point now) {
  for (const char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
  }
  const auto trimmed = support::trim_white_space(value);
  auto digits = trimmed;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::uint64_t seconds = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    if (error == std::errc{} && end == digits.data() + digits.size()) {
      // Beyond what a duration holds the wait is as good as forever.
      constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1'000'000'000);
      return std::chrono::seconds(static_cast<std::int64_t>(std::min(seconds, most)));
    }
  }
  const auto moment = parse_rfc2822(trimmed);
  if (!moment || *moment < now) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(*moment - now);
}

std::expected<ProviderHttpResponse, std::string> read_provider_response(
    const std::expected<http_client::HttpResponse, http_client::HttpError>& response) {
  if (!response) return std::unexpected(std::string("request failed"));
  ProviderHttpResponse out;
  out.status = static_cast<std::uint16_t>(response->status);
  if (const auto retry = header_value(response->headers, "retry-after")) {
    out.retry_after = parse_retry_after(*retry, std::chrono::system_clock::now());
  }
  if (response->body_over_limit || response->body.size() > provider_body_limit) {
    return std::unexpected(std::string("response too large"));
  }
  if (!support::is_valid_utf8(response->body)) return std::unexpected(std::string("invalid response"));
  out.body = response->body;
  return out;
}

}  // namespace brindlemoor::account
