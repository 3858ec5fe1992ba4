#pragma once
// Comparing protocol words (header names, GitHub names) whose letter case
// does not matter, ASCII letters only.

#include <algorithm>
#include <string_view>

namespace brindlemoor::support {

inline bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace brindlemoor::support
