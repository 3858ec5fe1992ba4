#pragma once
// Which window may call which of the shell's own built-in commands (those
// whose names begin with "plugin:"). The application's commands are not
// subject to it.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::platform {

// Local: a page that the shell serves itself. Pages from anywhere else are
// never granted anything.
enum class OriginKind { local, remote };

struct CommandGrant {
  OriginKind origin = OriginKind::local;
  std::vector<std::string> windows;   // glob patterns over the calling window's label
  std::vector<std::string> webviews;  // glob patterns over the calling webview's label
};

// Command key ("plugin:window|minimize") to its grants. A key without an
// entry is refused to every page.
struct PermissionAuthority {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> grants;
};

struct Caller {
  OriginKind origin = OriginKind::local;
  std::string_view window;
  std::string_view webview;
};

bool is_builtin_command(std::string_view name);

// "*" matches any run of characters, "?" any one character.
bool glob_matches(std::string_view pattern, std::string_view text);

bool is_allowed(const PermissionAuthority& authority, std::string_view command, const Caller& caller);

// "Command <command> not allowed by ACL"
std::string refusal_text(std::string_view command);

}  // namespace brindlemoor::platform
