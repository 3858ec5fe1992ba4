#pragma once
// Protocol words (header names, GitHub names, URL parts) read by ASCII rules
// alone, whatever the locale says.

#include <algorithm>
#include <string>
#include <string_view>

namespace brindlemoor::support {

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

inline bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// A-Z lowered, every other byte kept.
inline std::string ascii_lowercase(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

}  // namespace brindlemoor::support
