#include "workspaces/record_ids.hpp"

#include <algorithm>

namespace brindlemoor::workspaces {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return true;
    if (byte == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

bool is_valid_record_id(std::string_view id) {
  if (id.empty() || id.size() > 256) return false;
  if (std::any_of(id.begin(), id.end(), is_separator)) return false;
  return !has_control_character(id);
}

std::expected<void, std::string> check_workspace_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return std::unexpected(std::string("workspace id is invalid"));
  return {};
}

std::expected<support::Uuid, std::string> parse_workspace_search_id(std::string_view id) {
  if (id.size() <= 64) {
    if (auto uuid = support::parse_uuid(id)) return *uuid;
  }
  return std::unexpected(std::string("workspace search id is invalid"));
}

}  // namespace brindlemoor::workspaces
