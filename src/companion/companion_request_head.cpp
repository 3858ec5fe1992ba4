#include "companion/companion_request_head.hpp"

#include "companion/companion_text.hpp"
#include "support/decimal_text.hpp"

#include <algorithm>
#include <optional>

namespace brindlemoor::companion {
namespace {

constexpr std::uint16_t bad_request = 400;

bool is_token_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() &&
         std::ranges::all_of(text, [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

bool is_target_char(unsigned char c) { return c > 0x20 && c != 0x7F; }

bool is_value_char(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }

std::string_view trim_spaces_and_tabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Splits off the next CR LF ended line; none when the text has no CR LF.
std::optional<std::string_view> next_line(std::string_view& rest) {
  const auto end = rest.find("\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  const auto line = rest.substr(0, end);
  rest.remove_prefix(end + 2);
  return line;
}

bool read_request_line(std::string_view line, CompanionRequestHead& head) {
  const auto first_space = line.find(' ');
  const auto last_space = line.rfind(' ');
  if (first_space == std::string_view::npos || first_space == last_space) return false;
  const auto method = line.substr(0, first_space);
  const auto target = line.substr(first_space + 1, last_space - first_space - 1);
  const auto version = line.substr(last_space + 1);
  if (!is_token(method) || target.empty() || version.size() != 8 || !version.starts_with("HTTP/1.") ||
      (version[7] != '0' && version[7] != '1'))
    return false;
  if (!std::ranges::all_of(target, [](char c) { return is_target_char(static_cast<unsigned char>(c)); })) return false;
  head.method = std::string(method);
  head.path = std::string(target);
  return true;
}

std::optional<std::pair<std::string, std::string>> read_field(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto name = line.substr(0, colon);
  const auto value = trim_spaces_and_tabs(line.substr(colon + 1));
  if (!is_token(name) ||
      !std::ranges::all_of(value, [](char c) { return is_value_char(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  return std::pair{std::string(name), std::string(value)};
}

}  // namespace

std::expected<CompanionRequestHead, std::uint16_t> read_companion_request_head(std::string_view head) {
  if (!head.ends_with("\r\n\r\n")) return std::unexpected(bad_request);
  CompanionRequestHead request;
  std::string_view rest = head;
  std::optional<std::string_view> line;
  do {
    line = next_line(rest);
  } while (line && line->empty());
  if (!line || !read_request_line(*line, request)) return std::unexpected(bad_request);
  if (!request.path.starts_with('/')) return std::unexpected(bad_request);

  std::optional<std::uint64_t> content_length;
  while ((line = next_line(rest)) && !line->empty()) {
    if (request.headers.size() == companion_header_field_limit) return std::unexpected(bad_request);
    auto field = read_field(*line);
    if (!field) return std::unexpected(bad_request);
    const auto& [name, value] = *field;
    if (equals_ascii_case_insensitive(name, "transfer-encoding") || equals_ascii_case_insensitive(name, "expect"))
      return std::unexpected(bad_request);
    if (equals_ascii_case_insensitive(name, "content-length")) {
      if (content_length) return std::unexpected(bad_request);
      content_length = support::parse_decimal_u64(value);
      if (!content_length) return std::unexpected(bad_request);
    }
    request.headers.push_back(std::move(*field));
  }
  if (!line || !rest.empty()) return std::unexpected(bad_request);

  if (request.method == "POST" && !content_length) return std::unexpected(std::uint16_t{411});
  if (content_length.value_or(0) > companion_body_limit) return std::unexpected(std::uint16_t{413});
  request.body_length = static_cast<std::size_t>(content_length.value_or(0));
  return request;
}

}  // namespace brindlemoor::companion
