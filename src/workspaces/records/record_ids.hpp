#pragma once
// Checks of the identifiers that arrive from the front end.

#include <expected>
#include <string>
#include <string_view>

#include "support/random/uuid.hpp"

namespace brindlemoor::workspaces {

// Whether the text holds a control character: C0 and DEL as one byte, C1
// (U+0080 to U+009F) as the two-byte sequences C2 80 to C2 9F.
bool has_control_character(std::string_view text);

// 1 to 256 bytes, no slash or backslash, no control character (C0, DEL, C1);
// anything else, spaces and dots included, is accepted.
bool is_valid_record_id(std::string_view id);

// Only the length is judged: 1 to 128 bytes, else "workspace id is invalid".
std::expected<void, std::string> check_workspace_id(std::string_view id);

// The id of a running workspace search: a UUID in one of its usual text forms,
// at most 64 bytes, else "workspace search id is invalid".
std::expected<support::Uuid, std::string> parse_workspace_search_id(std::string_view id);

}  // namespace brindlemoor::workspaces
