#include "platform/http_server/http_message.hpp"

#include "support/encoding/percent_decoding.hpp"
#include "support/text/ascii_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

namespace brindlemoor::platform {
namespace {

// Every byte of a request's method and header names is looked up here.
constexpr std::array<bool, 256> token_characters = [] {
  std::array<bool, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (const char c : std::string_view("!#$%&'*+-.^_`|~")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool is_token_character(char c) { return token_characters[static_cast<unsigned char>(c)]; }

// NUL, the other C0 controls and DEL: never part of a head but as a tab in a
// value. A CR or LF that is not part of a line end is one of them too.
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }
bool is_value_byte(char c) { return c == '\t' || !is_control(c); }

// True when the comma-separated list `value` holds `token`.
bool lists_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    if (support::equals_ascii_case_insensitive(trim_spaces(value.substr(0, comma)), token)) return true;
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

void append_number(std::string& out, long long number) {
  std::array<char, 24> digits{};
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), number);
  out.append(digits.data(), end);
}

// Appended piece by piece: every answer passes here, and a format string
// parsed per answer cost more than the copying.
void append_headers(std::string& out, const HttpResponse& response) {
  out += "HTTP/1.1 ";
  append_number(out, response.status);
  out += ' ';
  out += reason_phrase(response.status);
  out += "\r\n";
  if (!response.content_type.empty()) {
    out += "Content-Type: ";
    out += response.content_type;
    out += "\r\n";
  }
  for (const auto& [name, value] : response.headers) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
}

}  // namespace

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (support::equals_ascii_case_insensitive(key, name)) return value;
  }
  return std::nullopt;
}

bool has_bare_line_feed(std::string_view text) {
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    if (at == 0 || text[at - 1] != '\r') return true;
  }
  return false;
}

std::expected<HttpRequest, int> parse_request_head(std::string_view head, HeadRules rules) {
  const auto bad = std::unexpected(400);
  HttpRequest request;
  const std::size_t line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  if (std::ranges::any_of(line, is_control)) return bad;
  const std::size_t first_space = line.find(' ');
  const std::size_t second_space = line.find(' ', first_space + 1);
  if (first_space == std::string_view::npos || second_space == std::string_view::npos) return bad;
  const std::string_view method = line.substr(0, first_space);
  const std::string_view target = line.substr(first_space + 1, second_space - first_space - 1);
  const std::string_view version = line.substr(second_space + 1);
  if (method.empty() || !std::ranges::all_of(method, is_token_character)) return bad;
  // A search for a set of characters looks each character up in the set: a plain test is cheaper.
  const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  if (target.empty() || target.front() != '/' || std::ranges::any_of(target, is_blank)) return bad;
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return version.starts_with("HTTP/") ? std::unexpected(505) : bad;
  request.method = method;
  request.target = target;
  const std::size_t question = target.find('?');
  request.path = target.substr(0, question);
  if (question != std::string_view::npos) request.query = target.substr(question + 1);

  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  // One line per header at most: the list is sized once (lines counted with
  // find, which scans many bytes at a time).
  std::size_t lines = 1;
  for (std::size_t at = rest.find('\n'); at != std::string_view::npos; at = rest.find('\n', at + 1)) ++lines;
  request.headers.reserve(lines);
  // The headers that frame the request are judged in the same pass; the first
  // Connection and Expect count, as a lookup by name would find them.
  bool chunked = false;
  bool bad_length = false;
  bool has_length = false;
  std::optional<std::string_view> connection;
  std::optional<std::string_view> expect;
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
    const std::string_view name = field.substr(0, colon);
    const std::string_view value = trim_spaces(field.substr(colon + 1));
    if (!std::ranges::all_of(value, is_value_byte)) return bad;
    request.headers.emplace_back(name, value);
    if (support::equals_ascii_case_insensitive(name, "Content-Length")) {
      std::size_t length = 0;
      const std::string_view digits = rules.signed_length && value.starts_with('+') ? value.substr(1) : value;
      const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
      if (digits.empty() || !std::ranges::all_of(digits, support::is_ascii_digit) || error != std::errc{} ||
          stop != digits.data() + digits.size() || (has_length && length != request.content_length)) {
        bad_length = true;
      }
      if (!has_length) request.content_length = length;
      has_length = true;
    } else if (support::equals_ascii_case_insensitive(name, "Transfer-Encoding")) {
      chunked = true;
    } else if (!connection && support::equals_ascii_case_insensitive(name, "Connection")) {
      connection = value;
    } else if (!expect && support::equals_ascii_case_insensitive(name, "Expect")) {
      expect = value;
    }
  }

  if (chunked) return std::unexpected(501);
  if (bad_length) return bad;
  request.keep_alive = version == "HTTP/1.1" ? !lists_token(connection.value_or(""), "close") : false;
  request.expects_continue = support::equals_ascii_case_insensitive(expect.value_or(""), "100-continue");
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
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

std::string serialize_response(const HttpResponse& response, bool close, bool head_only) {
  std::string out;
  out.reserve(160 + (head_only ? 0 : response.body.size()));
  append_headers(out, response);
  out += "Content-Length: ";
  append_number(out, static_cast<long long>(response.body.size()));
  out += "\r\n";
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
