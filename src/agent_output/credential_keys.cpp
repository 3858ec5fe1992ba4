#include "agent_output/credential_keys.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "support/text/ascii_text.hpp"

namespace brindlemoor::agent_output {

namespace {

constexpr std::array<std::string_view, 8> credential_fragments{"secret", "password",   "apikey",     "authorization",
                                                               "cookie", "credential", "privatekey", "accesskey"};

constexpr std::size_t shortest_fragment =
    std::ranges::min(credential_fragments, {}, [](std::string_view fragment) { return fragment.size(); }).size();

// The fragments that begin with each byte, as bits: most bytes of a key
// begin none, and only the fragments that begin with a byte are compared
// where it lies.
constexpr auto fragments_by_first_byte = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t index = 0; index < credential_fragments.size(); ++index) {
    table[static_cast<unsigned char>(credential_fragments[index][0])] |= static_cast<std::uint8_t>(1U << index);
  }
  return table;
}();
static_assert(credential_fragments.size() <= 8);

}  // namespace

std::string normalize_payload_key(std::string_view key) {
  // Counted first, so that the usual key takes no memory of its own.
  std::string out(static_cast<std::size_t>(std::ranges::count_if(key, support::is_ascii_alnum)), '\0');
  std::size_t size = 0;
  for (const char c : key) {
    if (support::is_ascii_alnum(c)) out[size++] = support::ascii_lower(c);
  }
  return out;
}

NormalizedKey::NormalizedKey(std::string_view key) {
  if (key.size() > short_key_bytes) {
    long_key_ = normalize_payload_key(key);
    // A long key whose normal form is empty reads as empty either way.
    return;
  }
  for (const char c : key) {
    if (support::is_ascii_alnum(c)) short_key_[size_++] = support::ascii_lower(c);
  }
}

bool is_credential_key(std::string_view normalized_key) {
  if (normalized_key == "auth") return true;
  for (std::size_t at = 0; at + shortest_fragment <= normalized_key.size(); ++at) {
    const std::string_view rest = normalized_key.substr(at);
    for (unsigned fragments = fragments_by_first_byte[static_cast<unsigned char>(rest[0])]; fragments != 0;
         fragments &= fragments - 1) {
      if (rest.starts_with(credential_fragments[static_cast<std::size_t>(std::countr_zero(fragments))])) return true;
    }
  }
  return false;
}

}  // namespace brindlemoor::agent_output
