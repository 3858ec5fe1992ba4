#include "core/integration_errors.hpp"
#include "git/common/git_runner.hpp"
#include "git/panel/git_probe.hpp"
#include "github/common/github_host.hpp"
#include "github/common/integration_workspace.hpp"
#include "github/repositories/repositories.hpp"
#include "github/repositories/repository_names.hpp"
#include "support/text/utf8.hpp"
#include "workspaces/records/stored_workspace.hpp"
#include "workspaces/snapshot/desktop_snapshot_json.hpp"

#include <fmt/format.h>

namespace brindlemoor::github {
namespace {

std::unexpected<ipc::CommandError> failed() { return std::unexpected(core::integration_operation_failed()); }

// Git refuses these in a remote name, and reads a leading "-" as an option
// of `git remote`.
bool is_remote_name(std::string_view name) {
  if (name.empty() || name.starts_with('-') || support::contains_white_space(name)) return false;
  return name.find_first_of(":~^?*[\\") == std::string_view::npos;
}

}  // namespace

std::expected<nlohmann::json, ipc::CommandError> connect_github_repository(const core::ApplicationState& state,
                                                                           const ConnectRepositoryRequest& request) {
  auto record = require_integration_workspace(*state.database, request.workspace_id);
  if (!record) return std::unexpected(std::move(record.error()));
  auto summary = workspaces::workspace_summary_from_record(*record);
  if (!summary) return failed();
  const auto full_name = parse_github_remote(request.remote_url);
  if (!full_name) return std::unexpected(core::integration_request_invalid());
  const std::string address = fmt::format("{}{}.git", github_https_prefix, *full_name);
  const std::string name(support::trim_white_space(request.remote_name));
  if (!is_remote_name(name)) return failed();

  const platform::CancelFlag cancel;
  const auto root = git::git_show_toplevel(summary->path, cancel);
  if (!root) return failed();
  if (git::run_git(*root, {"remote", "get-url", name}, git::git_query_seconds, {}, cancel)) return failed();
  if (!git::run_git(*root, {"remote", "add", name, address}, git::git_query_seconds, {}, cancel)) return failed();

  git::refresh_workspace_git_facts(*summary, cancel);
  if (!workspaces::store_workspace_summary(*state.database, *summary)) return failed();
  auto snapshot = workspaces::load_desktop_state_snapshot_json(state);
  if (!snapshot) return failed();
  return std::move(*snapshot);
}

}  // namespace brindlemoor::github
