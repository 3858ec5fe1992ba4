#include "runs/run_worktree.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <utility>

#include "git/git_runner.hpp"
#include "git/worktree_changes.hpp"
#include "support/utf8.hpp"

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t max_revision_bytes = 128;
constexpr std::size_t max_relative_path_bytes = 4096;
constexpr std::size_t binary_probe_bytes = 8000;
constexpr std::uint64_t worktree_remove_seconds = 120;

std::unexpected<RunReviewError> failure(RunReviewErrorKind kind, std::string_view message = {},
                                        std::error_code io = {}) {
  return std::unexpected(RunReviewError{kind, std::string(message), io});
}

bool is_revision_byte(char c) {
  const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return alphanumeric || std::string_view("^_{}~./-").find(c) != std::string_view::npos;
}

std::string_view change_status(std::string_view piece) {
  switch (piece.empty() ? '\0' : piece.front()) {
    case 'A':
      return "added";
    case 'C':
      return "copied";
    case 'D':
      return "deleted";
    case 'M':
      return "modified";
    case 'R':
      return "renamed";
    case 'T':
      return "type-changed";
    default:
      return "unknown";
  }
}

bool is_reviewable_path(std::string_view path) {
  return validate_run_relative_path(path) && !git::is_excluded_change_path(path);
}

// A signed decimal with an optional sign; anything else counts as 0.
std::int64_t numstat_number(std::string_view field) {
  bool negative = false;
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), magnitude);
  if (field.empty() || error != std::errc{} || end != field.data() + field.size()) return 0;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (magnitude > max + (negative ? 1 : 0)) return 0;
  if (negative)
    return magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(magnitude);
}

// The first `count` fields of `text` separated by Unicode white space.
std::vector<std::string_view> leading_fields(std::string_view text, std::size_t count) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (fields.size() < count && at < text.size()) {
    if (const std::size_t space = support::white_space_length_at(text, at); space > 0) {
      at += space;
      continue;
    }
    const std::size_t start = at;
    while (at < text.size() && support::white_space_length_at(text, at) == 0) ++at;
    fields.push_back(text.substr(start, at - start));
  }
  return fields;
}

// Lines as a text editor counts them: a final line without a break counts,
// a trailing break adds none.
std::int64_t count_lines(std::string_view text) {
  const auto breaks = static_cast<std::int64_t>(std::ranges::count(text, '\n'));
  return breaks + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

RunReviewResult<fs::path> canonical_worktree(const fs::path& worktree) {
  std::error_code error;
  fs::path canonical = fs::canonical(worktree, error);
  if (error) return failure(RunReviewErrorKind::unavailable, run_worktree_missing_message);
  return canonical;
}

// The file `relative` names below `worktree`, provided neither it nor, when
// it does not exist, its folder leads out of the worktree.
std::optional<fs::path> confined_file(const fs::path& worktree, std::string_view relative) {
  const fs::path joined = worktree / fs::path(relative);
  std::error_code error;
  if (fs::path target = fs::canonical(joined, error); !error) {
    if (!git::is_same_or_below(target, worktree)) return std::nullopt;
    return target;
  }
  const fs::path parent = fs::canonical(joined.parent_path(), error);
  if (error || !git::is_same_or_below(parent, worktree)) return std::nullopt;
  return joined;
}

RunReview empty_review(const AgentRun& run) {
  return RunReview{.base_commit = run.base_commit,
                   .branch_name = run.branch_name,
                   .files = {},
                   .run_id = run.id,
                   .verification = run.verification,
                   .total_additions = 0,
                   .total_deletions = 0,
                   .can_apply = false};
}

bool is_settled(AgentRunStatus status) {
  using enum AgentRunStatus;
  return status == Hibernated || status == Completed || status == Failed || status == Cancelled;
}

// The tracked changes against `base_commit`, then the untracked files, sorted
// by path with the first entry of each path kept.
RunReviewResult<std::vector<RunChange>> list_run_changes(const fs::path& worktree, const std::string& base_commit) {
  auto diff =
      run_git_in_run_worktree(worktree, {"diff", "--name-status", "--find-renames", "-z", base_commit, "--", "."});
  if (!diff) return std::unexpected(std::move(diff.error()));
  std::vector<RunChange> changes = collect_run_changed_files(*diff);

  auto untracked = run_git_in_run_worktree(worktree, {"ls-files", "--others", "--exclude-standard", "-z"});
  if (!untracked) return std::unexpected(std::move(untracked.error()));
  for (auto& path : git::split_nul_separated(*untracked)) {
    if (is_reviewable_path(path)) changes.push_back(RunChange{std::move(path), "added"});
  }

  // The diff's entries come first, so a path both list keeps the diff's status.
  std::ranges::stable_sort(changes, {}, &RunChange::path);
  const auto duplicates = std::ranges::unique(changes, {}, &RunChange::path);
  changes.erase(duplicates.begin(), duplicates.end());
  return changes;
}

}  // namespace

RunReviewResult<void> validate_git_revision_argument(std::string_view revision) {
  if (revision.size() > max_revision_bytes || revision.starts_with('-') ||
      !std::ranges::all_of(revision, is_revision_byte)) {
    return failure(RunReviewErrorKind::invalid_revision);
  }
  return {};
}

RunReviewResult<void> validate_run_relative_path(std::string_view path) {
  if (path.empty() || path.size() > max_relative_path_bytes || path == "." ||
      path.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos || !git::is_plain_relative_path(path)) {
    return failure(RunReviewErrorKind::invalid_path);
  }
  return {};
}

RunReviewResult<std::string> run_git_in_run_worktree(const fs::path& worktree,
                                                     const std::vector<std::string>& arguments) {
  const auto invocation = git::git_invocation(worktree, arguments, git::git_query_seconds);
  auto run = platform::run_captured_process(invocation, platform::CancelFlag{});
  if (!run || run->truncated) return failure(RunReviewErrorKind::git_failed);
  return std::move(run->standard_output);
}

std::vector<RunChange> collect_run_changed_files(std::string_view name_status) {
  const std::vector<std::string> pieces = git::split_nul_separated(name_status);
  std::vector<RunChange> changes;
  std::size_t at = 0;
  while (pieces.size() - at >= 2 && at < pieces.size()) {
    const std::string_view status = pieces[at];
    std::string path = pieces[at + 1];
    at += 2;
    if ((status.starts_with('R') || status.starts_with('C')) && at < pieces.size()) path = pieces[at++];
    if (is_reviewable_path(path)) changes.push_back(RunChange{std::move(path), std::string(change_status(status))});
  }
  return changes;
}

NumstatCounts parse_numstat_counts(std::string_view numstat) {
  const auto fields = leading_fields(numstat, 2);
  const std::string_view added = fields.size() > 0 ? fields[0] : "0";
  const std::string_view deleted = fields.size() > 1 ? fields[1] : "0";
  if (added == "-" || deleted == "-") return NumstatCounts{std::nullopt, std::nullopt, true};
  return NumstatCounts{numstat_number(added), numstat_number(deleted), false};
}

RunReviewResult<RunFileContent> read_agent_run_file(const fs::path& worktree, std::string_view relative_path) {
  if (auto valid = validate_run_relative_path(relative_path); !valid) return std::unexpected(std::move(valid.error()));
  auto root = canonical_worktree(worktree);
  if (!root) return std::unexpected(std::move(root.error()));
  const auto target = confined_file(*root, relative_path);
  if (!target) return failure(RunReviewErrorKind::unavailable, run_file_missing_message);

  std::error_code error;
  const fs::file_status status = fs::status(*target, error);
  if (error || !fs::exists(status)) return failure(RunReviewErrorKind::unavailable, run_file_missing_message);
  if (fs::is_directory(status)) return RunFileContent{{}, true};
  // A pipe or device would block the read or never end.
  if (!fs::is_regular_file(status)) return failure(RunReviewErrorKind::read_failed);
  const std::uintmax_t size = fs::file_size(*target, error);
  if (error) return failure(RunReviewErrorKind::unavailable, run_file_missing_message);
  if (size > run_file_read_limit) return failure(RunReviewErrorKind::too_large, run_file_too_large_message);

  std::ifstream in(*target, std::ios::binary);
  if (!in) return failure(RunReviewErrorKind::read_failed, {}, {errno, std::generic_category()});
  RunFileContent content;
  content.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return failure(RunReviewErrorKind::read_failed, {}, std::make_error_code(std::errc::io_error));
  const std::string_view probe = std::string_view(content.bytes).substr(0, binary_probe_bytes);
  content.binary = probe.find('\0') != std::string_view::npos;
  return content;
}

RunReviewResult<RunReview> review_agent_run_worktree(const AgentRun& run) {
  if (run.id.empty()) return failure(RunReviewErrorKind::empty_run_id, "The agent run id is empty.");
  RunReview review = empty_review(run);
  if (run.base_commit.empty() || run.worktree_path.empty()) return review;
  if (auto valid = validate_git_revision_argument(run.base_commit); !valid) return std::unexpected(valid.error());
  if (run.cleaned_at) return failure(RunReviewErrorKind::unavailable, run_worktree_cleaned_message);
  auto worktree = canonical_worktree(run.worktree_path);
  if (!worktree) return std::unexpected(std::move(worktree.error()));

  auto inside = run_git_in_run_worktree(*worktree, {"rev-parse", "--is-inside-work-tree"});
  if (!inside || support::trim_white_space(*inside) != "true") return review;

  auto changes = list_run_changes(*worktree, run.base_commit);
  if (!changes) return std::unexpected(std::move(changes.error()));
  for (const auto& change : *changes) {
    RunReviewFile file;
    file.path = change.path;
    file.status = change.status;
    if (change.status == "added") {
      auto content = read_agent_run_file(*worktree, change.path);
      if (!content) return std::unexpected(std::move(content.error()));
      file.deletions = 0;
      file.binary = content->binary;
      if (!content->binary) file.additions = count_lines(content->bytes);
    } else {
      auto numstat = run_git_in_run_worktree(*worktree, {"diff", "--numstat", run.base_commit, "--", change.path});
      if (!numstat) return std::unexpected(std::move(numstat.error()));
      const NumstatCounts counts = parse_numstat_counts(*numstat);
      file.additions = counts.additions;
      file.deletions = counts.deletions;
      file.binary = counts.binary;
    }
    review.total_additions += static_cast<std::uint64_t>(std::max<std::int64_t>(file.additions.value_or(0), 0));
    review.total_deletions += static_cast<std::uint64_t>(std::max<std::int64_t>(file.deletions.value_or(0), 0));
    review.files.push_back(std::move(file));
  }
  review.can_apply = !run.applied_at && is_settled(run.status) && !review.files.empty();
  return review;
}

git::WorktreeResult<git::WorktreePlan> create_run_worktree_at_head(const fs::path& workspace,
                                                                   const fs::path& worktrees_root,
                                                                   const git::WorktreePlan& plan,
                                                                   const platform::CancelFlag& cancel) {
  auto head = git::run_git_command(workspace, {"rev-parse", "HEAD"}, git::git_query_seconds, cancel);
  if (!head) return std::unexpected(std::move(head.error()));
  return git::add_git_worktree(workspace, worktrees_root, plan, *head, cancel);
}

RunReviewResult<void> remove_run_worktree(const fs::path& repository, const fs::path& worktrees_root,
                                          const fs::path& worktree_path, std::string_view branch_name,
                                          const platform::CancelFlag& cancel) {
  std::error_code error;
  const fs::path root = fs::canonical(worktrees_root, error);
  if (error) return failure(RunReviewErrorKind::unavailable, run_worktree_missing_message);
  const fs::path worktree = fs::canonical(worktree_path, error);
  if (error) return failure(RunReviewErrorKind::unavailable, run_worktree_missing_message);
  // The root itself holds every run's worktree: removing it would take them all.
  if (!git::is_same_or_below(worktree, root) || git::same_path(worktree, root)) {
    return failure(RunReviewErrorKind::unavailable, run_worktree_missing_message);
  }

  // Git may no longer know the worktree; what is left is removed regardless.
  static_cast<void>(git::run_git_command(repository, {"worktree", "remove", "--force", worktree.string()},
                                         worktree_remove_seconds, cancel));
  if (static_cast<void>(fs::symlink_status(worktree, error)), !error) {
    fs::remove_all(worktree, error);
    if (error) return failure(RunReviewErrorKind::read_failed, {}, error);
  }
  static_cast<void>(git::run_git_command(repository, {"worktree", "prune"}, git::git_query_seconds, cancel));
  if (branch_name.starts_with(git::worktree_branch_prefix)) {
    static_cast<void>(
        git::run_git_command(repository, {"branch", "-D", std::string(branch_name)}, git::git_query_seconds, cancel));
  }
  return {};
}

}  // namespace brindlemoor::runs
