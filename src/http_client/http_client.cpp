#include "http_client/http_client.hpp"

#include "support/libraries/curl_library.hpp"
#include "support/text/ascii_text.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>

#include <sys/socket.h>

namespace brindlemoor::http_client {
namespace {

// Only reached once curl_ready() found the library.
const support::CurlLibrary& http_curl() { return *support::curl_library(); }

struct CurlDeleter {
  void operator()(CURL* curl) const { http_curl().easy_cleanup(curl); }
};

struct HeaderListDeleter {
  void operator()(curl_slist* list) const { http_curl().slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// curl_global_init is not safe to race with itself; every client passes here first.
bool curl_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    const support::CurlLibrary* curl = support::curl_library();
    ready = curl != nullptr && curl->global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  });
  return ready;
}

// curl opens its sockets without close-on-exec; a program started on another
// thread meanwhile would keep the connection open after it is done.
curl_socket_t open_close_on_exec_socket(void* /*unused*/, curlsocktype /*purpose*/, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::expected<HeaderList, HttpError> header_list(const HttpHeaders& headers) {
  HeaderList list;
  for (const auto& [name, value] : headers) {
    const std::string line = name + ": " + value;
    curl_slist* appended = http_curl().slist_append(list.get(), line.c_str());
    if (appended == nullptr) return std::unexpected(HttpError{"out of memory for the request headers"});
    (void)list.release();
    list.reset(appended);
  }
  return list;
}

// The caller's headers for a request that sends a body.
HttpHeaders with_body_headers(const HttpHeaders& headers) {
  HttpHeaders all = headers;
  all.emplace_back("Expect", "");  // no 100-continue round trip before the body
  return all;
}

// Where curl puts a body: whole into a text (at most `limit` bytes of it),
// or piece by piece into a sink. Also what the heads told so far.
struct BodyTarget {
  CURL* curl = nullptr;
  std::string* text = nullptr;
  const BodyChunkSink* sink = nullptr;
  std::optional<std::size_t> limit;
  std::optional<std::size_t> announce_limit;    // ends a response at its head when its length is announced past it
  bool skip_failures = false;                   // ends a response at its head when its status is no success
  bool stopped_at_head = false;                 // the transfer was ended on purpose after a failure's head
  std::optional<std::uint64_t> content_length;  // of the response whose head is read
  HttpHeaders headers;                          // of the response whose head is read
  bool head_received = false;                   // the final response's head is complete
  bool over_limit = false;                      // the transfer was ended on purpose at the limit
};

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// Called once per header line of every response, interim ones included. An
// announced length past the limit ends the transfer before any body byte.
std::size_t receive_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& target = *static_cast<BodyTarget*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    target.content_length.reset();
    target.headers.clear();
    return length;
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim_blanks(line.substr(colon + 1));
    target.headers.emplace_back(std::string(name), std::string(value));
    if (support::equals_ascii_case_insensitive(name, "content-length")) {
      std::uint64_t announced = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), announced);
      if (error == std::errc() && end == value.data() + value.size()) target.content_length = announced;
    }
    return length;
  }
  if (trim_blanks(line).empty()) {
    long status = 0;
    http_curl().easy_getinfo(target.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return length;  // an interim response; the final one follows
    target.head_received = true;
    if (target.skip_failures && status > 299) {
      target.stopped_at_head = true;
      return 0;
    }
    if (target.text != nullptr && target.announce_limit && target.content_length &&
        *target.content_length > *target.announce_limit) {
      target.over_limit = true;
      return 0;
    }
  }
  return length;
}

std::size_t receive_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& target = *static_cast<BodyTarget*>(user);
  const std::size_t length = size * count;
  const std::string_view chunk(data, length);
  if (target.text != nullptr) {
    if (target.limit && chunk.size() > *target.limit - target.text->size()) {
      target.text->append(chunk.substr(0, *target.limit - target.text->size()));
      target.over_limit = true;
      return 0;
    }
    target.text->append(chunk);
    return length;
  }
  long status = 0;
  http_curl().easy_getinfo(target.curl, CURLINFO_RESPONSE_CODE, &status);
  // Only a success's body is the resource; another status's body is dropped.
  if (status < 200 || status > 299) return length;
  curl_off_t announced = -1;
  http_curl().easy_getinfo(target.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  std::optional<std::uint64_t> total;
  if (announced >= 0) total = static_cast<std::uint64_t>(announced);
  return (*target.sink)(chunk, total) ? length : 0;
}

struct UploadSource {
  const BodySource* source = nullptr;
};

std::size_t send_body(char* buffer, std::size_t size, std::size_t count, void* user) {
  const auto& upload = *static_cast<UploadSource*>(user);
  const auto written = (*upload.source)(buffer, size * count);
  return written ? *written : CURL_READFUNC_ABORT;
}

// Nonzero aborts the transfer.
int check_stop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

}  // namespace

struct HttpClient::Handle {
  std::unique_ptr<CURL, CurlDeleter> curl;
  HttpClientSettings settings;

  // Resets the handle (its connection cache stays) and applies what every request shares.
  bool prepare(const std::string& url, BodyTarget& target) {
    CURL* c = curl.get();
    http_curl().easy_reset(c);
    bool ok =
        http_curl().easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
        http_curl().easy_setopt(c, CURLOPT_PROTOCOLS_STR, settings.protocol.c_str()) == CURLE_OK &&
        http_curl().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
        // An empty proxy switches proxies off, the environment's included.
        http_curl().easy_setopt(c, CURLOPT_PROXY, "") == CURLE_OK &&
        http_curl().easy_setopt(c, CURLOPT_NOPROXY, "*") == CURLE_OK &&
        http_curl().easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        http_curl().easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout.count())) == CURLE_OK &&
        http_curl().easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, settings.stall_timeout.count() > 0 ? 1L : 0L) == CURLE_OK &&
        http_curl().easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stall_timeout.count())) ==
            CURLE_OK &&
        http_curl().easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count())) ==
            CURLE_OK &&
        http_curl().easy_setopt(c, CURLOPT_WRITEFUNCTION, &receive_body) == CURLE_OK &&
        http_curl().easy_setopt(c, CURLOPT_WRITEDATA, &target) == CURLE_OK &&
        http_curl().easy_setopt(c, CURLOPT_HEADERFUNCTION, &receive_header) == CURLE_OK &&
        http_curl().easy_setopt(c, CURLOPT_HEADERDATA, &target) == CURLE_OK &&
        http_curl().easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &open_close_on_exec_socket) == CURLE_OK;
    if (target.text != nullptr) {
      target.limit = settings.max_body_bytes;
      target.announce_limit =
          settings.max_announced_body_bytes ? settings.max_announced_body_bytes : settings.max_body_bytes;
    }
    target.skip_failures = settings.skip_failure_bodies;
    if (ok && settings.stop.stop_possible()) {
      ok = !settings.stop.stop_requested() &&
           http_curl().easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &check_stop) == CURLE_OK &&
           http_curl().easy_setopt(c, CURLOPT_XFERINFODATA, &settings.stop) == CURLE_OK &&
           http_curl().easy_setopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    }
    if (ok && !settings.user_agent.empty()) {
      ok = http_curl().easy_setopt(c, CURLOPT_USERAGENT, settings.user_agent.c_str()) == CURLE_OK;
    }
    if (ok && settings.ca_file) {
      // Without clearing the folder of system certificates they would still be trusted.
      ok = http_curl().easy_setopt(c, CURLOPT_CAINFO, settings.ca_file->c_str()) == CURLE_OK &&
           http_curl().easy_setopt(c, CURLOPT_CAPATH, nullptr) == CURLE_OK;
    }
    return ok;
  }

  std::expected<HttpResponse, HttpError> perform(const BodyTarget& target) {
    char message[CURL_ERROR_SIZE] = {};
    http_curl().easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, message);
    const CURLcode code = http_curl().easy_perform(curl.get());
    http_curl().easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, nullptr);
    // A transfer ended at the body limit, or after a failure's head, is an
    // answer, not a failure.
    if (code != CURLE_OK && !target.over_limit && !target.stopped_at_head) {
      return std::unexpected(
          HttpError{message[0] != '\0' ? std::string(message) : http_curl().easy_strerror(code), target.head_received});
    }
    HttpResponse response;
    http_curl().easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
    response.content_length = target.content_length;
    response.body_over_limit = target.over_limit;
    response.headers = target.headers;
    return response;
  }

  // One request whose answer body is read whole into the response; `method`
  // sets on the prepared handle what sets this request apart from a GET.
  template <class Method>
  std::expected<HttpResponse, HttpError> exchange(const std::string& url, const HttpHeaders& headers,
                                                  const Method& method) {
    std::string received;
    BodyTarget target;
    target.curl = curl.get();
    target.text = &received;
    auto list = header_list(headers);
    if (!list) return std::unexpected(std::move(list.error()));
    if (!prepare(url, target) || http_curl().easy_setopt(curl.get(), CURLOPT_HTTPHEADER, list->get()) != CURLE_OK ||
        !method(curl.get())) {
      return std::unexpected(HttpError{"the request could not be set up"});
    }
    auto done = perform(target);
    if (done) done->body = std::move(received);
    return done;
  }
};

HttpClient::HttpClient(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

std::expected<HttpClient, HttpError> HttpClient::create(HttpClientSettings settings) {
  if (!curl_ready()) return std::unexpected(HttpError{"libcurl could not be initialised"});
  if (settings.protocol != "http" && settings.protocol != "https") {
    return std::unexpected(HttpError{"unsupported protocol " + settings.protocol});
  }
  auto handle = std::make_unique<Handle>();
  handle->curl.reset(http_curl().easy_init());
  if (!handle->curl) return std::unexpected(HttpError{"libcurl could not create a handle"});
  handle->settings = std::move(settings);
  return HttpClient(std::move(handle));
}

std::expected<HttpResponse, HttpError> HttpClient::get(const std::string& url, const HttpHeaders& headers) {
  return handle_->exchange(url, headers, [](CURL* /*unused*/) { return true; });
}

std::expected<HttpResponse, HttpError> HttpClient::post(const std::string& url, const HttpHeaders& headers,
                                                        std::string_view body) {
  return handle_->exchange(url, with_body_headers(headers), [body](CURL* c) {
    return http_curl().easy_setopt(c, CURLOPT_POST, 1L) == CURLE_OK &&
           http_curl().easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK &&
           http_curl().easy_setopt(c, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK;
  });
}

std::expected<HttpResponse, HttpError> HttpClient::put(const std::string& url, const HttpHeaders& headers,
                                                       std::string_view body) {
  std::string_view rest = body;
  const BodySource source = [&rest](char* buffer, std::size_t capacity) -> std::optional<std::size_t> {
    const std::size_t taken = std::min(capacity, rest.size());
    rest.copy(buffer, taken);
    rest.remove_prefix(taken);
    return taken;
  };
  return put_streamed(url, headers, body.size(), source);
}

std::expected<HttpResponse, HttpError> HttpClient::put_streamed(const std::string& url, const HttpHeaders& headers,
                                                                std::uint64_t size, const BodySource& source) {
  UploadSource upload{&source};
  return handle_->exchange(url, with_body_headers(headers), [size, &upload](CURL* c) {
    return http_curl().easy_setopt(c, CURLOPT_UPLOAD, 1L) == CURLE_OK &&
           http_curl().easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size)) == CURLE_OK &&
           http_curl().easy_setopt(c, CURLOPT_READFUNCTION, &send_body) == CURLE_OK &&
           http_curl().easy_setopt(c, CURLOPT_READDATA, &upload) == CURLE_OK;
  });
}

std::expected<HttpResponse, HttpError> HttpClient::get_streamed(const std::string& url, const BodyChunkSink& sink) {
  BodyTarget target;
  target.curl = handle_->curl.get();
  target.sink = &sink;
  if (!handle_->prepare(url, target)) return std::unexpected(HttpError{"the request could not be set up"});
  return handle_->perform(target);
}

}  // namespace brindlemoor::http_client
