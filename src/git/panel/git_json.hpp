#pragma once
// The JSON forms of the Git panel's answers, members in declared order.

#include "git/panel/git_diff.hpp"
#include "git/panel/git_status.hpp"
#include "support/json/json_reader.hpp"

#include <nlohmann/json.hpp>

namespace brindlemoor::git {

const support::RecordReader<GitFileStatus>& record_reader(support::Tag<GitFileStatus>);
const support::RecordReader<GitStatus>& record_reader(support::Tag<GitStatus>);
const support::RecordReader<WorkspaceFileDiff>& record_reader(support::Tag<WorkspaceFileDiff>);

nlohmann::ordered_json git_status_json(const GitStatus& status);
nlohmann::ordered_json workspace_file_diff_json(const WorkspaceFileDiff& diff);

}  // namespace brindlemoor::git
