#pragma once
// HTTP/1.1 requests and answers as the loopback server reads and writes them:
// a request head parsed in one piece once its blank line has arrived, and an
// answer written as one buffer (status line, headers and body together).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlemoor::platform {

// Without the spaces and tabs that may surround a header value.
std::string_view trim_spaces(std::string_view text);

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // the target up to "?", not decoded
  std::string query;   // after "?", not decoded
  bool keep_alive = true;
  bool expects_continue = false;  // "Expect: 100-continue"
  std::size_t content_length = 0;
  HttpHeaders headers;
  std::string body;

  // The first header of that name (names compared without regard to case).
  std::optional<std::string_view> header(std::string_view name) const;
};

// How closely a head must keep to the standard. By default it must keep to
// it exactly; a listener whose clients were promised some latitude says which.
struct HeadRules {
  // "Content-Length: +5" is read as 5 instead of refused.
  bool signed_length = false;
  // A head whose lines end in a bare LF is left to wait for its CR LF CR LF
  // (and so for the head deadline) instead of being refused at once.
  bool bare_line_feeds_wait = false;
};

// Parses everything before the blank line that ends a head. Fails with the
// status to refuse it with: 400 for a malformed head (a control byte anywhere
// in it but a tab in a value included), 505 for a version other than 1.0 or
// 1.1, 501 for a request body with a transfer coding (bodies are framed by
// Content-Length alone, which is digits only).
std::expected<HttpRequest, int> parse_request_head(std::string_view head, HeadRules rules = {});

// Whether `text` holds a line feed that no carriage return comes right before.
bool has_bare_line_feed(std::string_view text);

// The percent-decoded value of the query parameter `name` ("+" is a space).
std::optional<std::string> query_parameter(std::string_view query, std::string_view name);

struct HttpResponse {
  int status = 200;
  std::string content_type;  // no Content-Type header when empty
  HttpHeaders headers;
  std::string body;
  // A head its routes wrote whole, framing and "Connection: close" included,
  // for answers whose exact bytes are fixed: sent as is before the body,
  // whatever the method, and the connection closes after it.
  std::string wire_head{};
};

HttpResponse json_response(int status, std::string body);
HttpResponse text_response(int status, std::string body);

std::string_view reason_phrase(int status);

// The answer as it goes on the wire. `close` adds "Connection: close";
// `head_only` leaves the body out (the answer to HEAD) but keeps its length.
std::string serialize_response(const HttpResponse& response, bool close, bool head_only = false);

// The head of an answer whose body follows in chunks, as an event stream's does.
std::string serialize_chunked_head(const HttpResponse& response);
// One chunk; an empty `data` gives nothing (the empty chunk ends a body).
std::string chunk(std::string_view data);
inline constexpr std::string_view last_chunk = "0\r\n\r\n";

}  // namespace brindlemoor::platform
