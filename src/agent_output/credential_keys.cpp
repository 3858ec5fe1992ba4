#include "agent_output/credential_keys.hpp"

#include <algorithm>
#include <array>

namespace brindlemoor::agent_output {

std::string normalize_payload_key(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (const char c : key) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
    }
  }
  return out;
}

bool is_credential_key(std::string_view normalized_key) {
  static constexpr std::array<std::string_view, 8> fragments{"secret", "password",   "apikey",     "authorization",
                                                             "cookie", "credential", "privatekey", "accesskey"};
  if (normalized_key == "auth") return true;
  return std::ranges::any_of(fragments, [&](std::string_view fragment) { return normalized_key.contains(fragment); });
}

}  // namespace brindlemoor::agent_output
