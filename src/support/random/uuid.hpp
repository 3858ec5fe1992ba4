#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::support {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // The version field: the high four bits of byte 6.
  unsigned version() const { return static_cast<unsigned>(bytes[6] >> 4U); }
  // True for the RFC 4122 variant: byte 8 is 0b10xxxxxx.
  bool has_rfc4122_variant() const { return (bytes[8] & 0xC0U) == 0x80U; }

  friend bool operator==(const Uuid&, const Uuid&) = default;
};

// A random version-4 UUID from the kernel's random source.
Uuid new_uuid_v4();

// Lower-case hyphenated 8-4-4-4-12 form, 36 characters.
std::string to_string(const Uuid& id);

// to_string(new_uuid_v4()).
std::string new_uuid_text();

// Accepts the four usual text forms, hexadecimal digits in either case:
//   32 digits; hyphenated 8-4-4-4-12 (36); hyphenated in braces (38);
//   "urn:uuid:" (lower case) followed by the hyphenated form (45).
// Anything else, surrounding white space included, gives nothing.
std::optional<Uuid> parse_uuid(std::string_view text);

// Whether `text` reads as a UUID of version 4 with the RFC 4122 variant, in
// any of the four forms: only such an id may name a folder of its own.
bool is_uuid_v4(std::string_view text);

}  // namespace brindlemoor::support
