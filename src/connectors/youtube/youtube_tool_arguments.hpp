#pragma once
// The rules by which the YouTube tools read their arguments. Each reader
// answers the value or the sentence the agent gets back.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::connectors {

namespace youtube_tool_messages {
inline constexpr std::string_view invalid_arguments = "Invalid YouTube tool arguments.";
inline constexpr std::string_view invalid_identifier = "Invalid YouTube identifier.";
inline constexpr std::string_view invalid_limit = "Invalid YouTube result limit.";
inline constexpr std::string_view date_required = "A YouTube Analytics date is required.";
inline constexpr std::string_view date_invalid = "A YouTube Analytics date is invalid.";
inline constexpr std::string_view invalid_tags = "Invalid YouTube tags.";
inline constexpr std::string_view invalid_tag = "Invalid YouTube tag.";
inline constexpr std::string_view invalid_privacy = "The YouTube privacy status is invalid.";
}  // namespace youtube_tool_messages

using YoutubeQuery = std::vector<std::pair<std::string, std::string>>;

// A tool's failure with its sentence.
inline std::unexpected<std::string> tool_failure(std::string_view sentence) {
  return std::unexpected(std::string(sentence));
}

// One or more ASCII digits.
bool is_decimal_digits(std::string_view text);

template <class T>
using ArgumentRead = std::expected<T, std::string>;

// None when absent. Present (null included), it must be a string of at most
// `limit` bytes without NUL.
ArgumentRead<std::optional<std::string>> read_text_argument(const nlohmann::json& arguments, std::string_view name,
                                                            std::size_t limit);

// Present, non-empty, at most 128 bytes of ASCII letters, digits, "_" and "-".
ArgumentRead<std::string> read_identifier_argument(const nlohmann::json& arguments, std::string_view name);

// `maxResults` (25 when absent; an integer from 1 to `maximum`) and then
// `pageToken` when given, as query pairs.
ArgumentRead<YoutubeQuery> read_paging_arguments(const nlohmann::json& arguments, int maximum);

// A "YYYY-MM-DD" day that exists, as written.
ArgumentRead<std::string> read_date_argument(const nlohmann::json& arguments, std::string_view name);

// None when absent; else an array of at most 30 strings of 1 to 100 bytes without NUL.
ArgumentRead<std::optional<nlohmann::json>> read_tags_argument(const nlohmann::json& arguments);

// None when absent; else "private", "unlisted" or "public".
ArgumentRead<std::optional<std::string>> read_privacy_argument(const nlohmann::json& arguments);

// Letters, digits, "_" and "-" only.
bool is_youtube_identifier_text(std::string_view text);

}  // namespace brindlemoor::connectors
