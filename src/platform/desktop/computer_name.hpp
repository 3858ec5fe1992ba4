#pragma once
// The name of this computer as the desktop shows it to paired phones.

#include <optional>
#include <string>

namespace brindlemoor::platform {

// `COMPUTERNAME` (always set on Windows), then `HOSTNAME`, then the system's
// host name; a variable that is not valid UTF-8 counts as unset, an empty one
// is used as it is. None when even the host name cannot be read.
std::optional<std::string> computer_name();

}  // namespace brindlemoor::platform
