#pragma once
// A small blocking HTTP client over libcurl for the program's own outbound
// calls: one protocol only, never a proxy (the environment's proxy settings
// are ignored), never a redirect, one overall time-out per request.
// One client serves one thread at a time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlemoor::http_client {

struct HttpClientSettings {
  std::string protocol;                          // "http" or "https": addresses of any other scheme fail
  std::chrono::milliseconds timeout{0};          // for the whole request; 0: none
  std::chrono::seconds stall_timeout{0};         // fails a transfer idle this long; 0: none
  std::chrono::milliseconds connect_timeout{0};  // for making the connection; 0: libcurl's own
  std::string user_agent{};                      // sent as User-Agent when not empty
  // Certificate authorities to trust instead of the system's store.
  std::optional<std::filesystem::path> ca_file{};
  // The most body bytes `get` and `post` hold. A response that announces a
  // longer body, or sends one, ends the transfer there and comes back with
  // `body_over_limit` set instead of failing. None: no limit.
  std::optional<std::size_t> max_body_bytes{};
  // A response announcing a body longer than this ends at its head with
  // `body_over_limit` set. None: `max_body_bytes` decides.
  std::optional<std::size_t> max_announced_body_bytes{};
  // A response whose status is outside 200 to 299 ends at its head: its body
  // is never read, and `body` stays empty.
  bool skip_failure_bodies = false;
  // Raised, it ends the transfer under way as a failure, within about a
  // second (libcurl looks at it between its waits), and fails every later
  // one at once.
  std::stop_token stop{};
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  long status = 0;
  std::string body;
  // The Content-Length the final response announced, if it did.
  std::optional<std::uint64_t> content_length;
  // The body (announced or sent) went past `max_body_bytes`; `body` holds
  // at most that many of its bytes.
  bool body_over_limit = false;
  // The final response's header fields in the order received, names as the
  // server wrote them and values without surrounding blanks.
  HttpHeaders headers;
};

// Why a request got no answer. Callers reduce it to their own failure; the
// text is for logs only.
struct HttpError {
  std::string detail;
  // The head of the final response had arrived: the failure came while the
  // body was read.
  bool head_received = false;
};

// Called once per received piece of the body with the piece and the size the
// server announced, if it did. Returning false ends the transfer as a failure.
using BodyChunkSink = std::function<bool(std::string_view chunk, std::optional<std::uint64_t> total)>;

// Fills `buffer` with the next bytes of a request body: how many it wrote
// (0 at the end), or none when the body cannot be read, which ends the
// transfer as a failure.
using BodySource = std::function<std::optional<std::size_t>(char* buffer, std::size_t capacity)>;

class HttpClient {
 public:
  static std::expected<HttpClient, HttpError> create(HttpClientSettings settings);

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  std::expected<HttpResponse, HttpError> get(const std::string& url, const HttpHeaders& headers = {});
  std::expected<HttpResponse, HttpError> post(const std::string& url, const HttpHeaders& headers,
                                              std::string_view body);
  std::expected<HttpResponse, HttpError> put(const std::string& url, const HttpHeaders& headers, std::string_view body);
  // PUT of a body of exactly `size` bytes drawn from `source` as it is sent,
  // so that it is never held whole.
  std::expected<HttpResponse, HttpError> put_streamed(const std::string& url, const HttpHeaders& headers,
                                                      std::uint64_t size, const BodySource& source);
  // GET whose body goes to `sink` instead of the response; the response's
  // body stays empty and `max_body_bytes` does not apply.
  std::expected<HttpResponse, HttpError> get_streamed(const std::string& url, const BodyChunkSink& sink);

 private:
  struct Handle;
  explicit HttpClient(std::unique_ptr<Handle> handle);

  std::unique_ptr<Handle> handle_;
};

}  // namespace brindlemoor::http_client
