#include "connectors/youtube/youtube_tool_arguments.hpp"

#include <algorithm>
#include <chrono>

#include "support/text/decimal_text.hpp"

namespace brindlemoor::connectors {
namespace {

using nlohmann::json;
namespace tool_messages = youtube_tool_messages;

constexpr std::size_t identifier_limit = 128;
constexpr std::size_t page_token_limit = 512;
constexpr std::size_t date_limit = 10;
constexpr std::size_t privacy_limit = 16;
constexpr std::size_t most_tags = 30;
constexpr std::size_t tag_limit = 100;
constexpr std::int64_t default_page_size = 25;

const json* find_argument(const json& arguments, std::string_view name) {
  const auto member = arguments.find(name);
  return member == arguments.end() ? nullptr : &*member;
}

// Year, month and day as decimal digits between hyphens, naming a real day.
bool is_calendar_date(std::string_view text) {
  const auto first = text.find('-');
  const auto second = first == std::string_view::npos ? first : text.find('-', first + 1);
  if (second == std::string_view::npos) return false;
  const auto year_text = text.substr(0, first);
  const auto month_text = text.substr(first + 1, second - first - 1);
  const auto day_text = text.substr(second + 1);
  if (!is_decimal_digits(year_text) || !is_decimal_digits(month_text) || !is_decimal_digits(day_text) ||
      month_text.size() > 2 || day_text.size() > 2) {
    return false;
  }
  const auto year = support::parse_decimal_u64(year_text);
  const auto month = support::parse_decimal_u64(month_text);
  const auto day = support::parse_decimal_u64(day_text);
  if (!year || !month || !day || *year > 9999) return false;
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)),
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  return date.ok();
}

}  // namespace

bool is_decimal_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_youtube_identifier_text(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

ArgumentRead<std::optional<std::string>> read_text_argument(const json& arguments, std::string_view name,
                                                            std::size_t limit) {
  const json* value = find_argument(arguments, name);
  if (value == nullptr) return std::optional<std::string>();
  if (!value->is_string()) return tool_failure(tool_messages::invalid_arguments);
  const auto& text = value->get_ref<const std::string&>();
  if (text.size() > limit || text.find('\0') != std::string::npos)
    return tool_failure(tool_messages::invalid_arguments);
  return std::optional<std::string>(text);
}

ArgumentRead<std::string> read_identifier_argument(const json& arguments, std::string_view name) {
  auto text = read_text_argument(arguments, name, identifier_limit);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text || (*text)->empty() || !is_youtube_identifier_text(**text))
    return tool_failure(tool_messages::invalid_identifier);
  return std::move(**text);
}

ArgumentRead<YoutubeQuery> read_paging_arguments(const json& arguments, int maximum) {
  std::int64_t size = default_page_size;
  if (const json* limit = find_argument(arguments, "maxResults"); limit != nullptr) {
    // An integer only: 10.0 is refused like any fraction.
    if (!limit->is_number_integer()) return tool_failure(tool_messages::invalid_limit);
    const bool negative = limit->is_number_integer() && !limit->is_number_unsigned() && limit->get<std::int64_t>() < 0;
    const std::uint64_t value = negative ? 0 : limit->get<std::uint64_t>();
    if (value < 1 || value > static_cast<std::uint64_t>(maximum)) return tool_failure(tool_messages::invalid_limit);
    size = static_cast<std::int64_t>(value);
  }
  auto token = read_text_argument(arguments, "pageToken", page_token_limit);
  if (!token) return std::unexpected(std::move(token.error()));
  YoutubeQuery pairs{{"maxResults", std::to_string(size)}};
  if (*token) pairs.emplace_back("pageToken", std::move(**token));
  return pairs;
}

ArgumentRead<std::string> read_date_argument(const json& arguments, std::string_view name) {
  auto text = read_text_argument(arguments, name, date_limit);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return tool_failure(tool_messages::date_required);
  if (!is_calendar_date(**text)) return tool_failure(tool_messages::date_invalid);
  return std::move(**text);
}

ArgumentRead<std::optional<json>> read_tags_argument(const json& arguments) {
  const json* tags = find_argument(arguments, "tags");
  if (tags == nullptr) return std::optional<json>();
  if (!tags->is_array() || tags->size() > most_tags) return tool_failure(tool_messages::invalid_tags);
  for (const auto& tag : *tags) {
    if (!tag.is_string()) return tool_failure(tool_messages::invalid_tag);
    const auto& text = tag.get_ref<const std::string&>();
    if (text.empty() || text.size() > tag_limit || text.find('\0') != std::string::npos) {
      return tool_failure(tool_messages::invalid_tag);
    }
  }
  return std::optional<json>(*tags);
}

ArgumentRead<std::optional<std::string>> read_privacy_argument(const json& arguments) {
  auto privacy = read_text_argument(arguments, "privacyStatus", privacy_limit);
  if (!privacy) return privacy;
  if (*privacy && **privacy != "private" && **privacy != "unlisted" && **privacy != "public") {
    return tool_failure(tool_messages::invalid_privacy);
  }
  return privacy;
}

}  // namespace brindlemoor::connectors
