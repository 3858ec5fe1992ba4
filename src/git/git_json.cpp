#include "git/git_json.hpp"

namespace brindlemoor::git {
namespace {

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json file_status_json(const GitFileStatus& file) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["indexStatus"] = file.index_status;
  json["path"] = file.path;
  json["staged"] = file.staged;
  json["workingTreeStatus"] = file.working_tree_status;
  return json;
}

}  // namespace

nlohmann::ordered_json git_status_json(const GitStatus& status) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const auto& file : status.files) files.push_back(file_status_json(file));
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["ahead"] = status.ahead;
  json["behind"] = status.behind;
  json["branch"] = status.branch;
  json["files"] = std::move(files);
  json["hasRemote"] = status.has_remote;
  json["hasUpstream"] = status.has_upstream;
  json["headCommit"] = status.head_commit;
  json["isRepository"] = status.is_repository;
  json["remoteName"] = optional_text(status.remote_name);
  json["remoteUrl"] = optional_text(status.remote_url);
  json["stagedCount"] = status.staged_count;
  json["unstagedCount"] = status.unstaged_count;
  json["untrackedCount"] = status.untracked_count;
  return json;
}

nlohmann::ordered_json workspace_file_diff_json(const WorkspaceFileDiff& diff) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["diff"] = diff.diff;
  json["status"] = diff.status;
  return json;
}

}  // namespace brindlemoor::git
