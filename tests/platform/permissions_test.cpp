#include "platform/window_shell/permissions.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::platform {
namespace {

TEST(Permissions, GlobPatternsMatchWholeLabels) {
  struct Case {
    std::string_view pattern;
    std::string_view label;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "", false},
      {"*", "", true},
      {"*", "anything", true},
      {"pre*", "preview-1", true},
      {"pre*", "pr", false},
      {"*-1", "preview-1", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYc-", false},
      {"?ain", "main", true},
      {"?ain", "ain", false},
  };
  for (const auto& [pattern, label, matches] : cases) {
    EXPECT_EQ(glob_matches(pattern, label), matches) << pattern << " / " << label;
  }
}

TEST(Permissions, AGrantNeedsItsOriginAndAMatchingWindowOrWebview) {
  PermissionAuthority authority;
  authority.grants["plugin:window|minimize"] = {
      CommandGrant{.origin = OriginKind::local, .windows = {"dictation", "main"}, .webviews = {}}};
  authority.grants["plugin:webview|print"] = {
      CommandGrant{.origin = OriginKind::local, .windows = {}, .webviews = {"preview-*"}}};

  struct Case {
    std::string_view command;
    Caller caller;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"plugin:window|minimize", {OriginKind::local, "main", "main"}, true},
      {"plugin:window|minimize", {OriginKind::local, "dictation", "dictation"}, true},
      {"plugin:window|minimize", {OriginKind::local, "settings", "settings"}, false},
      {"plugin:window|minimize", {OriginKind::remote, "main", "main"}, false},
      {"plugin:window|maximize", {OriginKind::local, "main", "main"}, false},
      {"plugin:webview|print", {OriginKind::local, "main", "preview-3"}, true},
      {"plugin:webview|print", {OriginKind::local, "preview-3", "main"}, false},
  };
  for (const auto& [command, caller, allowed] : cases) {
    EXPECT_EQ(is_allowed(authority, command, caller), allowed) << command << " from " << caller.window;
  }
  EXPECT_EQ(refusal_text("plugin:event|emit"), "Command plugin:event|emit not allowed by ACL");
  EXPECT_TRUE(is_builtin_command("plugin:x"));
  EXPECT_FALSE(is_builtin_command("Plugin:x"));
}

}  // namespace
}  // namespace brindlemoor::platform
