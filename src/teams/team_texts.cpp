#include "teams/team_texts.hpp"

#include <algorithm>

#include "support/text/utf8.hpp"

namespace brindlemoor::teams {
namespace {

bool has_only_allowed_bytes(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x20 && byte != 0x7f) || byte == '\t' || byte == '\n' || byte == '\r';
  });
}

bool has_trimmed_size(std::string_view trimmed, std::size_t minimum, std::size_t maximum) {
  return trimmed.size() >= minimum && trimmed.size() <= maximum;
}

}  // namespace

bool is_bounded_text(std::string_view text, std::size_t minimum, std::size_t maximum) {
  const std::string_view trimmed = support::trim_white_space(text);
  return has_trimmed_size(trimmed, minimum, maximum) && has_only_allowed_bytes(trimmed);
}

bool validate_text_input(std::string_view text, std::size_t minimum, std::size_t maximum) {
  return has_trimmed_size(support::trim_white_space(text), minimum, maximum) && has_only_allowed_bytes(text);
}

}  // namespace brindlemoor::teams
