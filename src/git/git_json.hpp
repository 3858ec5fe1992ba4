#pragma once
// The JSON forms of the Git panel's answers, members in declared order.

#include "git/git_diff.hpp"
#include "git/git_status.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::git {

nlohmann::ordered_json git_status_json(const GitStatus& status);
nlohmann::ordered_json workspace_file_diff_json(const WorkspaceFileDiff& diff);

}  // namespace brindlemoor::git
