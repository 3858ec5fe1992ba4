#include "git/panel/git_requests.hpp"

namespace brindlemoor::git {

using support::field;
using support::RecordReader;
using support::trailing_field;
using support::UnknownKeys;

const RecordReader<WorkspaceGitPathsRequest>& record_reader(support::Tag<WorkspaceGitPathsRequest>) {
  static const RecordReader<WorkspaceGitPathsRequest> reader(
      "WorkspaceGitPathsRequest", UnknownKeys::ignore,
      {field("workspaceId", &WorkspaceGitPathsRequest::workspace_id),
       field("paths", &WorkspaceGitPathsRequest::paths)});
  return reader;
}

const RecordReader<WorkspaceGitCommitRequest>& record_reader(support::Tag<WorkspaceGitCommitRequest>) {
  static const RecordReader<WorkspaceGitCommitRequest> reader(
      "WorkspaceGitCommitRequest", UnknownKeys::refuse,
      {field("workspaceId", &WorkspaceGitCommitRequest::workspace_id),
       field("message", &WorkspaceGitCommitRequest::message),
       trailing_field("githubIdentity", &WorkspaceGitCommitRequest::github_identity)});
  return reader;
}

const RecordReader<GitHubCommitIdentityRequest>& record_reader(support::Tag<GitHubCommitIdentityRequest>) {
  static const RecordReader<GitHubCommitIdentityRequest> reader(
      "GitHubCommitIdentityRequest", UnknownKeys::refuse,
      {field("user", &GitHubCommitIdentityRequest::user), field("userId", &GitHubCommitIdentityRequest::user_id)});
  return reader;
}

}  // namespace brindlemoor::git
