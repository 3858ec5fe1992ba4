#pragma once
// The bounded payload of files that Codex changed, with the lines each change
// added and deleted counted from its diff.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::agent_output {

// {"item": {"type": "fileChange", "status", "changes": [...]}}: at most 64
// changes (with "changesTruncated" beyond), each with its path, kind,
// additions and deletions, and the first 1,024 bytes of its diff. An item
// with no "changes" list that has a "path" of its own is that one change.
nlohmann::json normalize_file_changes(const nlohmann::json& value, std::string_view default_status);

// "add", "delete", "move", "rename" or "update", from a kind text or an
// object's "type".
std::string normalize_change_kind(const nlohmann::json* kind);

// A hunk header word such as -1, -12,5 or +0,0.
bool is_hunk_range(std::string_view word, char sign);

// Pieces between line feeds; the empty piece after a final line feed is no line.
std::uint64_t count_lines(std::string_view text);

struct DiffStatistics {
  std::uint64_t additions = 0;
  std::uint64_t deletions = 0;
};

// Counted over the hunks of a unified diff; without a hunk header, the whole
// text counts as added (kind "add") or deleted (kind "delete") lines.
DiffStatistics diff_statistics(std::string_view diff, std::string_view kind);

}  // namespace brindlemoor::agent_output
