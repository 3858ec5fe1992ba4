#include "agent_output/credential_keys.hpp"

#include <algorithm>
#include <array>

namespace brindlemoor::agent_output {

namespace {

constexpr std::array<std::string_view, 8> credential_fragments{"secret", "password",   "apikey",     "authorization",
                                                               "cookie", "credential", "privatekey", "accesskey"};

constexpr std::size_t shortest_fragment =
    std::ranges::min(credential_fragments, {}, [](std::string_view fragment) { return fragment.size(); }).size();

// Whether a fragment begins with the byte: most bytes of a key begin none,
// and the fragments are compared only where one does.
constexpr auto fragment_first_bytes = [] {
  std::array<bool, 256> table{};
  for (const std::string_view fragment : credential_fragments) table[static_cast<unsigned char>(fragment[0])] = true;
  return table;
}();

}  // namespace

std::string normalize_payload_key(std::string_view key) {
  std::string out(key.size(), '\0');
  std::size_t size = 0;
  for (const char c : key) {
    if (c >= 'A' && c <= 'Z') {
      out[size++] = static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out[size++] = c;
    }
  }
  out.resize(size);
  return out;
}

bool is_credential_key(std::string_view normalized_key) {
  if (normalized_key == "auth") return true;
  if (normalized_key.size() < shortest_fragment) return false;
  for (std::size_t at = 0; at + shortest_fragment <= normalized_key.size(); ++at) {
    if (!fragment_first_bytes[static_cast<unsigned char>(normalized_key[at])]) continue;
    const std::string_view rest = normalized_key.substr(at);
    if (std::ranges::any_of(credential_fragments,
                            [&](std::string_view fragment) { return rest.starts_with(fragment); })) {
      return true;
    }
  }
  return false;
}

}  // namespace brindlemoor::agent_output
