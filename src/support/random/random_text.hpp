#pragma once
// The values secrets and sign-ins draw and stamp: bytes from the kernel's
// random source as URL-safe or hexadecimal text, and the Unix time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brindlemoor::support {

// `count` random bytes as base64url without padding: 32 bytes give 43
// characters, 48 give 64.
std::string random_base64url(std::size_t count);

// `count` random bytes as lower-case hexadecimal: 32 bytes give 64 digits.
std::string random_hex(std::size_t count);

// The S256 code challenge of a PKCE verifier: its SHA-256 digest in
// base64url without padding.
std::string pkce_s256_challenge(std::string_view verifier);

// Whole seconds since 1970-01-01 UTC; 0 for a clock set before then.
std::int64_t unix_time_now_secs();

}  // namespace brindlemoor::support
