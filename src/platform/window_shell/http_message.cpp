#include "platform/window_shell/http_message.hpp"

#include "support/percent_decoding.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace brindlemoor::platform {
namespace {

bool is_token_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// True when the comma-separated list `value` holds `token`.
bool lists_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    if (equal_ignoring_case(trim_spaces(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

std::string decode_query_part(std::string_view text) {
  std::string spaced(text);
  std::ranges::replace(spaced, '+', ' ');
  return support::percent_decode(spaced);
}

void append_headers(std::string& out, const HttpResponse& response) {
  fmt::format_to(std::back_inserter(out), "HTTP/1.1 {} {}\r\n", response.status, reason_phrase(response.status));
  if (!response.content_type.empty()) fmt::format_to(std::back_inserter(out), "Content-Type: {}\r\n", response.content_type);
  for (const auto& [name, value] : response.headers) fmt::format_to(std::back_inserter(out), "{}: {}\r\n", name, value);
}

}  // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equal_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

std::expected<HttpRequest, int> parse_request_head(std::string_view head) {
  const auto bad = std::unexpected(400);
  HttpRequest request;
  const std::size_t line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  const std::size_t first_space = line.find(' ');
  const std::size_t second_space = line.find(' ', first_space + 1);
  if (first_space == std::string_view::npos || second_space == std::string_view::npos) return bad;
  request.method = line.substr(0, first_space);
  request.target = line.substr(first_space + 1, second_space - first_space - 1);
  const std::string_view version = line.substr(second_space + 1);
  if (request.method.empty() || !std::ranges::all_of(request.method, is_token_character)) return bad;
  if (request.target.empty() || request.target.front() != '/' ||
      request.target.find_first_of(" \t") != std::string::npos) {
    return bad;
  }
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return version.starts_with("HTTP/") ? std::unexpected(505) : bad;
  const std::size_t question = request.target.find('?');
  request.path = request.target.substr(0, question);
  if (question != std::string::npos) request.query = request.target.substr(question + 1);

  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    if (field.empty()) continue;
    const std::size_t colon = field.find(':');
    // A name must be a token right up to its colon; a folded line starts with white space.
    if (colon == 0 || colon == std::string_view::npos ||
        !std::ranges::all_of(field.substr(0, colon), is_token_character)) {
      return bad;
    }
    request.headers.emplace_back(field.substr(0, colon), trim_spaces(field.substr(colon + 1)));
  }

  if (request.header("Transfer-Encoding")) return std::unexpected(501);
  bool has_length = false;
  for (const auto& [name, value] : request.headers) {
    if (!equal_ignoring_case(name, "Content-Length")) continue;
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (value.empty() || error != std::errc{} || end != value.data() + value.size()) return bad;
    if (has_length && length != request.content_length) return bad;
    has_length = true;
    request.content_length = length;
  }
  const std::string_view connection = request.header("Connection").value_or("");
  request.keep_alive = version == "HTTP/1.1" ? !lists_token(connection, "close") : false;
  request.expects_continue = equal_ignoring_case(request.header("Expect").value_or(""), "100-continue");
  return request;
}

std::optional<std::string> query_parameter(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    const std::size_t equals = pair.find('=');
    if (decode_query_part(pair.substr(0, equals)) == name) {
      return equals == std::string_view::npos ? std::string() : decode_query_part(pair.substr(equals + 1));
    }
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return std::nullopt;
}

HttpResponse json_response(int status, std::string body) {
  return HttpResponse{.status = status, .content_type = "application/json", .headers = {}, .body = std::move(body)};
}

HttpResponse text_response(int status, std::string body) {
  return HttpResponse{.status = status, .content_type = "text/plain", .headers = {}, .body = std::move(body)};
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

std::string serialize_response(const HttpResponse& response, bool close, bool head_only) {
  std::string out;
  out.reserve(160 + response.body.size());
  append_headers(out, response);
  fmt::format_to(std::back_inserter(out), "Content-Length: {}\r\n", response.body.size());
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  if (!head_only) out += response.body;
  return out;
}

std::string serialize_chunked_head(const HttpResponse& response) {
  std::string out;
  append_headers(out, response);
  out += "Transfer-Encoding: chunked\r\n\r\n";
  return out;
}

std::string chunk(std::string_view data) {
  if (data.empty()) return {};
  return fmt::format("{:x}\r\n{}\r\n", data.size(), data);
}

}  // namespace brindlemoor::platform
