#include "connectors/common/credential_text.hpp"

#include "support/text/utf8.hpp"

#include <algorithm>

namespace brindlemoor::connectors {
namespace {

bool splits_lines(std::string_view text) {
  return text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

}  // namespace

bool is_valid_plugin_text(std::string_view text, std::size_t limit) {
  return text.size() <= limit && !support::trim_white_space(text).empty() && !splits_lines(text);
}

bool is_valid_oauth_text(std::string_view text, std::size_t limit) {
  return is_valid_plugin_text(text, limit) &&
         std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace brindlemoor::connectors
