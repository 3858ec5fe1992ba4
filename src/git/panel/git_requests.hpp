#pragma once
// The request records of the staging and commit commands, with their readers.

#include "git/panel/git_staging.hpp"
#include "support/json/json_reader.hpp"

#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::git {

// Undeclared keys ignored.
struct WorkspaceGitPathsRequest {
  std::string workspace_id;
  std::vector<std::string> paths;
  bool operator==(const WorkspaceGitPathsRequest&) const = default;
};
const support::RecordReader<WorkspaceGitPathsRequest>& record_reader(support::Tag<WorkspaceGitPathsRequest>);

// Undeclared keys refused, here and in the identity; the identity may be
// absent or null.
struct WorkspaceGitCommitRequest {
  std::string workspace_id;
  std::string message;
  std::optional<GitHubCommitIdentityRequest> github_identity;
  bool operator==(const WorkspaceGitCommitRequest&) const = default;
};
const support::RecordReader<WorkspaceGitCommitRequest>& record_reader(support::Tag<WorkspaceGitCommitRequest>);
const support::RecordReader<GitHubCommitIdentityRequest>& record_reader(support::Tag<GitHubCommitIdentityRequest>);

}  // namespace brindlemoor::git
