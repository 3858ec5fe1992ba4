#pragma once
// The checks that every text of a file comment passes before it is stored and
// again when it is read back: plain bounded texts, identifiers, workspace
// paths and comment bodies. A refusal is the store's invalid input.

#include <cstddef>
#include <string>
#include <string_view>

#include "storage/engine/storage_error.hpp"

namespace brindlemoor::comments {

inline constexpr std::size_t max_comment_path_bytes = 4096;
inline constexpr std::size_t max_comment_body_bytes = 8192;

// How every check of a comment value refuses it.
inline std::unexpected<storage::StorageError> refused() {
  return std::unexpected(storage::StorageError::invalid_input());
}

// 1 to `limit` bytes of UTF-8 without a control character (C0 with NUL, DEL, C1).
bool is_bounded_plain_text(std::string_view text, std::size_t limit);

// Stamps and stored message times: a plain text of at most 128 bytes.
storage::StorageResult<void> validate_comment_id(std::string_view text);

// Workspace ids: 1 to 200 bytes, no '/', '\' or control character.
storage::StorageResult<void> validate_comment_identifier(std::string_view text);

// The path with '\' read as '/'. Refused are more than 4096 bytes, control
// characters, a leading '/', a ':' as second byte (a drive) and empty, "."
// or ".." components: doubled or trailing separators are refused, not folded.
storage::StorageResult<std::string> validate_comment_relative_path(std::string_view text);

// CR LF and lone CR become LF; the text must hold something other than white
// space, at most 8192 bytes after that, and no control character but TAB and
// LF. White space around the text stays.
storage::StorageResult<std::string> normalize_comment_body(std::string_view text);

}  // namespace brindlemoor::comments
