#pragma once
// The name of a project workspace, which is also the name of its folder
// directly inside the project folder.

#include <expected>
#include <string>
#include <string_view>

#include "ipc/command_error.hpp"

namespace brindlemoor::projects {

// Trimmed, 1 to 80 characters, not beginning with "." nor ending with "." or
// a space, with none of < > : " / \ | ? * and no control character; else
// INVALID_PROJECT_REQUEST. A name that passes names one folder and cannot
// lead out of the project folder.
std::expected<std::string, ipc::CommandError> check_workspace_folder_name(std::string_view name);

}  // namespace brindlemoor::projects
