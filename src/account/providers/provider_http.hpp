#pragma once
// The HTTP side of the provider checks and of the Claude usage reader: one
// client with a 5-second limit per request for either scheme, and a reply
// reader that bounds the body and takes the server's retry hint.

#include "http_client/http_client.hpp"
#include "ipc/command_error.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::account {

inline constexpr std::size_t provider_body_limit = 2'097'152;

// A client per scheme, since the shared client speaks one protocol only.
class ProviderHttpClient {
 public:
  ProviderHttpClient(http_client::HttpClient http, http_client::HttpClient https)
      : http_(std::move(http)), https_(std::move(https)) {}

  std::expected<http_client::HttpResponse, http_client::HttpError> get(const std::string& url,
                                                                       const http_client::HttpHeaders& headers);
  std::expected<http_client::HttpResponse, http_client::HttpError> post(const std::string& url,
                                                                        const http_client::HttpHeaders& headers,
                                                                        std::string_view body);

 private:
  http_client::HttpClient& client_for(std::string_view url);

  http_client::HttpClient http_;
  http_client::HttpClient https_;
};

// 5 seconds per request, connect to last byte; OPERATION_FAILED when it cannot be made.
std::expected<ProviderHttpClient, ipc::CommandError> build_provider_http_client();

struct ProviderHttpResponse {
  std::string body;
  std::uint16_t status = 0;
  std::optional<std::chrono::nanoseconds> retry_after;
};

// "request failed", "response too large" (over 2 MiB) or "invalid response" (not UTF-8).
std::expected<ProviderHttpResponse, std::string> read_provider_response(
    const std::expected<http_client::HttpResponse, http_client::HttpError>& response);

// A `retry-after` value as a delay from `now`: whole seconds, or an HTTP
// date not in the past; none for anything else.
std::optional<std::chrono::nanoseconds> parse_retry_after(std::string_view value,
                                                          std::chrono::system_clock::time_point now);

}  // namespace brindlemoor::account
