#pragma once
// A file's revision: the SHA-256 of its bytes as 64 lower-case hex digits.
// Reads answer it, saves and drafts carry it back.

#include "support/encoding/sha256.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace brindlemoor::files {

using support::sha256_hex;

// Hashes what is left to read from `fd` in 64 KiB chunks, so that a large
// file is never held whole.
std::expected<std::string, std::error_code> sha256_fd_hex(int fd);

// Exactly 64 characters of 0-9 and a-f.
bool is_revision_text(std::string_view text);

}  // namespace brindlemoor::files
