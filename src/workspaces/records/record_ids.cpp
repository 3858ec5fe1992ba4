#include "workspaces/records/record_ids.hpp"

#include <algorithm>

#include "support/text/control_characters.hpp"

namespace brindlemoor::workspaces {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool has_control_character(std::string_view text) { return support::has_control_character(text); }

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
