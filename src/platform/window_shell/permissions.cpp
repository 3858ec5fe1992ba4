#include "platform/window_shell/permissions.hpp"

#include <algorithm>

namespace brindlemoor::platform {

bool is_builtin_command(std::string_view name) { return name.starts_with("plugin:"); }

bool glob_matches(std::string_view pattern, std::string_view text) {
  // Iterative matching with one backtrack point for the last "*".
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_allowed(const PermissionAuthority& authority, std::string_view command, const Caller& caller) {
  const auto found = authority.grants.find(command);
  if (found == authority.grants.end()) return false;
  const auto matches = [](const std::vector<std::string>& patterns, std::string_view label) {
    return std::ranges::any_of(patterns, [&](const std::string& pattern) { return glob_matches(pattern, label); });
  };
  return std::ranges::any_of(found->second, [&](const CommandGrant& grant) {
    return grant.origin == caller.origin &&
           (matches(grant.windows, caller.window) || matches(grant.webviews, caller.webview));
  });
}

std::string refusal_text(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

}  // namespace brindlemoor::platform
