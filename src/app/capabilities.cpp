#include "app/capabilities.hpp"

#include <string>

namespace brindlemoor::app {

platform::PermissionAuthority create_permission_authority() {
  platform::PermissionAuthority authority;
  for (std::string_view command : granted_builtin_commands) {
    authority.grants.emplace(std::string(command), std::vector<platform::CommandGrant>{platform::CommandGrant{
                                                       .origin = platform::OriginKind::local,
                                                       .windows = {"dictation", "main"},
                                                       .webviews = {},
                                                   }});
  }
  return authority;
}

}  // namespace brindlemoor::app
