#include "team_commands/team_runs/team_run_pull_request.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "agent_worktrees/agent_command_checks.hpp"
#include "git/common/git_runner.hpp"
#include "github/projects/team_issue_texts.hpp"
#include "github/pull_requests/pull_requests.hpp"
#include "github/repositories/repository_names.hpp"
#include "platform/process/captured_process.hpp"
#include "support/text/decimal_text.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::team_commands {

namespace errors = runs::errors;
using ipc::CommandError;
using Refused = std::unexpected<CommandError>;

namespace {

constexpr std::size_t min_base_commit_chars = 7;
constexpr std::size_t max_base_commit_chars = 64;
constexpr std::size_t max_repository_bytes = 200;
constexpr std::size_t max_title_chars = 256;
constexpr std::uint64_t count_seconds = 15;
constexpr std::uint64_t count_output_bytes = 32'768;
constexpr std::uint64_t push_seconds = 120;
constexpr std::uint64_t push_output_bytes = 131'072;

bool is_base_commit(std::string_view commit) {
  return commit.size() >= min_base_commit_chars && commit.size() <= max_base_commit_chars &&
         std::ranges::all_of(
             commit, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
}

// owner/name: exactly one "/", at most 200 bytes, each part a GitHub name.
std::optional<std::string> team_repository(std::string_view stored) {
  const std::string_view repository = support::trim_white_space(stored);
  const auto slash = repository.find('/');
  if (slash == std::string_view::npos || repository.find('/', slash + 1) != std::string_view::npos) return {};
  if (repository.size() > max_repository_bytes) return {};
  if (!github::check_github_name(repository.substr(0, slash)) ||
      !github::check_github_name(repository.substr(slash + 1))) {
    return {};
  }
  return std::string(repository);
}

std::string team_run_branch(const teams::TeamRunSummary& run) {
  std::string slug = github::slugify_title(run.team.name);
  if (slug.empty()) slug = "team";
  return fmt::format("brindlemoor/{}/{}", slug, run.id.substr(0, 8));
}

// The prompt's first line, trimmed and cut to 256 characters.
std::string pull_request_title(std::string_view prompt) {
  const std::string_view first = prompt.empty() ? "Brindlemoor team run" : prompt.substr(0, prompt.find('\n'));
  return std::string(support::cut_at_char_count(support::trim_white_space(first), max_title_chars));
}

std::string pull_request_body(const teams::TeamRunSummary& run) {
  const std::string& summary = run.plan ? run.plan->summary : run.prompt;
  return fmt::format("Brindlemoor team run `{}`.\n\n{}\n\n<!-- brindlemoor-run:{} -->", run.id, summary, run.id);
}

std::expected<platform::ProcessOutput, CommandError> run_git(const std::filesystem::path& folder,
                                                             std::vector<std::string> arguments, std::uint64_t seconds,
                                                             std::uint64_t output_bytes) {
  auto invocation = git::git_invocation(folder, std::move(arguments), seconds);
  invocation.max_output_bytes = output_bytes;
  auto run = platform::run_captured_process(invocation, platform::CancelFlag{});
  if (!run) return Refused(errors::agent_operation_failed());
  return std::move(*run);
}

}  // namespace

std::expected<std::string, CommandError> create_team_run_pull_request(const core::ApplicationState& state,
                                                                      const TeamRunIdRequest& request) {
  auto loaded = load_team_run_for_command(*state.database, request.id);
  if (!loaded) return Refused(std::move(loaded.error()));
  const teams::TeamRunSummary& run = *loaded;
  if (run.status != teams::TeamRunStatus::ReadyToApply && run.status != teams::TeamRunStatus::Completed) {
    return Refused(errors::agent_invalid_state());
  }
  if (!run.team.github || !run.team.github->enabled) return Refused(errors::agent_invalid_state());
  if (!run.integration_worktree_path || !run.integration_base_commit || !is_base_commit(*run.integration_base_commit)) {
    return Refused(errors::agent_invalid_state());
  }
  auto folder = runs::resolve_existing_directory(*run.integration_worktree_path);
  if (!folder) return Refused(std::move(folder.error()));
  const std::string branch = team_run_branch(run);
  const auto repository = team_repository(run.team.github->repository);
  if (!repository) return Refused(errors::agent_request_invalid());

  const std::string folder_text = folder->string();
  auto counted = run_git(*folder, {"-C", folder_text, "rev-list", "--count", *run.integration_base_commit + "..HEAD"},
                         count_seconds, count_output_bytes);
  if (!counted) return Refused(std::move(counted.error()));
  const auto ahead = support::parse_decimal_u64(support::trim_white_space(counted->standard_output));
  if (!ahead || *ahead == 0) return Refused(errors::agent_invalid_state());
  // The worktree shares its configuration with the user's repository, so the
  // push records no upstream there.
  auto pushed = run_git(*folder, {"-C", folder_text, "push", "origin", "HEAD:refs/heads/" + branch}, push_seconds,
                        push_output_bytes);
  if (!pushed) return Refused(std::move(pushed.error()));

  // The branch stays on the remote whatever happens from here on.
  const std::string title = pull_request_title(run.prompt);
  if (title.empty()) return Refused(errors::agent_request_invalid());
  auto pull_request = github::github_create_pull_request(*folder, *repository, branch, title, pull_request_body(run));
  if (!pull_request) return Refused(std::move(pull_request.error()));
  auto snapshot = runs::load_agent_snapshot_response(state, run.workspace_id);
  if (!snapshot) return Refused(std::move(snapshot.error()));
  return fmt::format(R"({{"pullRequest":{},"snapshot":{}}})",
                     github::serialize_pull_request_summary(*pull_request).dump(), *snapshot);
}

}  // namespace brindlemoor::team_commands
