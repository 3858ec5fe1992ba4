#include "git/panel/git_json.hpp"

namespace brindlemoor::git {
using support::field;

const support::RecordReader<GitFileStatus>& record_reader(support::Tag<GitFileStatus>) {
  using R = GitFileStatus;
  static const support::RecordReader<R> reader(
      "GitFileStatus", support::UnknownKeys::ignore,
      {field("indexStatus", &R::index_status), field("path", &R::path), field("staged", &R::staged),
       field("workingTreeStatus", &R::working_tree_status)});
  return reader;
}

const support::RecordReader<GitStatus>& record_reader(support::Tag<GitStatus>) {
  using R = GitStatus;
  static const support::RecordReader<R> reader(
      "GitStatus", support::UnknownKeys::ignore,
      {field("ahead", &R::ahead), field("behind", &R::behind), field("branch", &R::branch), field("files", &R::files),
       field("hasRemote", &R::has_remote), field("hasUpstream", &R::has_upstream), field("headCommit", &R::head_commit),
       field("isRepository", &R::is_repository), field("remoteName", &R::remote_name),
       field("remoteUrl", &R::remote_url), field("stagedCount", &R::staged_count),
       field("unstagedCount", &R::unstaged_count), field("untrackedCount", &R::untracked_count)});
  return reader;
}

const support::RecordReader<WorkspaceFileDiff>& record_reader(support::Tag<WorkspaceFileDiff>) {
  using R = WorkspaceFileDiff;
  static const support::RecordReader<R> reader("WorkspaceFileDiff", support::UnknownKeys::ignore,
                                               {field("diff", &R::diff), field("status", &R::status)});
  return reader;
}

nlohmann::ordered_json git_status_json(const GitStatus& status) {
  return support::write_record<nlohmann::ordered_json>(status);
}

nlohmann::ordered_json workspace_file_diff_json(const WorkspaceFileDiff& diff) {
  return support::write_record<nlohmann::ordered_json>(diff);
}

}  // namespace brindlemoor::git
