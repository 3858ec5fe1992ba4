#pragma once
// Protocol words (header names, GitHub names, URL parts) read by ASCII rules
// alone, whatever the locale says.

#include <algorithm>
#include <string>
#include <string_view>

namespace brindlemoor::support {

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alnum(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A-Z lowered; every other byte, UTF-8 ones included, kept as it is.
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// a-z raised; every other byte kept as it is.
inline char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = ascii_lower(c);
  return lowered;
}

inline bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// A text shorter than the prefix stays shorter when cut, so it never matches.
inline bool starts_with_ascii_case_insensitive(std::string_view text, std::string_view prefix) {
  return equals_ascii_case_insensitive(text.substr(0, prefix.size()), prefix);
}

}  // namespace brindlemoor::support
