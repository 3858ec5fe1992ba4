#include "agent_worktrees/run_review.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "git/worktrees/worktree_changes.hpp"
#include "support/text/utf8.hpp"
#include "workspaces/snapshot/task_json.hpp"

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;

// Owners in this state or later (hibernated, finished) may have their changes applied.
constexpr std::uint8_t first_applicable_state_code = 3;

std::string_view review_change_status(std::string_view piece) {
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
std::int64_t count_review_lines(std::string_view text) {
  const auto breaks = static_cast<std::int64_t>(std::ranges::count(text, '\n'));
  return breaks + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// Counts Git printed can be anything; a sum past the range stays at its end.
std::int64_t add_review_count(std::int64_t total, std::optional<std::int64_t> count) {
  std::int64_t sum = 0;
  if (!count) return total;
  if (__builtin_add_overflow(total, *count, &sum)) {
    return *count > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

// Names as Git printed them, byte for byte: a name that is not UTF-8 is read
// and counted under its own bytes, and only escaped for showing.
RunReviewResult<std::string> list_in_run_worktree(const fs::path& worktree, const std::vector<std::string>& arguments) {
  auto listed = git::run_git_listing(worktree, arguments, platform::CancelFlag{});
  if (!listed) return std::unexpected(RunReviewError{RunReviewErrorKind::git_failed, {}, {}});
  return std::move(*listed);
}

// The tracked changes against `base_commit`, then the untracked files, sorted
// by path with the first entry of each path kept.
RunReviewResult<std::vector<RunChange>> collect_review_changes(const fs::path& worktree,
                                                               const std::string& base_commit) {
  auto diff = list_in_run_worktree(worktree, {"diff", "--name-status", "--find-renames", "-z", base_commit, "--", "."});
  if (!diff) return std::unexpected(std::move(diff.error()));
  std::vector<RunChange> changes = collect_run_changed_files(*diff);

  auto untracked = list_in_run_worktree(worktree, {"ls-files", "--others", "--exclude-standard", "-z"});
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

// The target of the link at `relative`, when there is one and its folder
// lies inside the worktree; the link itself is never followed.
std::optional<std::string> review_link_target(const fs::path& worktree, const std::string& relative) {
  const fs::path place = worktree / fs::path(relative);
  std::error_code error;
  const fs::path folder = fs::canonical(place.parent_path(), error);
  if (error || !git::is_same_or_below(folder, worktree)) return std::nullopt;
  if (!fs::is_symlink(fs::symlink_status(folder / place.filename(), error)) || error) return std::nullopt;
  auto target = git::read_link_target(folder / place.filename());
  if (!target) return std::nullopt;
  return support::escape_ill_formed_utf8(target->string());
}

// Whether nothing stands at `relative` any more, not even a dangling link.
bool review_file_gone(const fs::path& worktree, const std::string& relative) {
  std::error_code error;
  return fs::symlink_status(worktree / fs::path(relative), error).type() == fs::file_type::not_found;
}

// The counts of one change; nothing for an untracked file that was removed
// after Git listed it: an agent still at work deletes its scratch files, and
// the review shows what is there.
RunReviewResult<std::optional<RunReviewFile>> count_review_file(const fs::path& worktree,
                                                                const std::string& base_commit,
                                                                const RunChange& change) {
  RunReviewFile file;
  file.path = support::escape_ill_formed_utf8(change.path);
  file.status = change.status;
  if (change.status != "deleted") file.link_target = review_link_target(worktree, change.path);
  if (change.status == "added" && file.link_target) {
    // A new link is one line, its target, as Git counts it.
    file.additions = 1;
    file.deletions = 0;
    return file;
  }
  if (change.status == "added") {
    auto content = read_agent_run_file(worktree, change.path);
    if (!content && review_file_gone(worktree, change.path)) return std::nullopt;
    if (!content) return std::unexpected(std::move(content.error()));
    file.deletions = 0;
    file.binary = content->binary;
    if (!content->binary) file.additions = count_review_lines(content->bytes);
    return file;
  }
  auto numstat = run_git_in_run_worktree(worktree, {"diff", "--numstat", base_commit, "--", change.path});
  if (!numstat) return std::unexpected(std::move(numstat.error()));
  const NumstatCounts counts = parse_numstat_counts(*numstat);
  file.additions = counts.additions;
  file.deletions = counts.deletions;
  file.binary = counts.binary;
  return file;
}

}  // namespace

std::vector<RunChange> collect_run_changed_files(std::string_view name_status) {
  const std::vector<std::string> pieces = git::split_nul_separated(name_status);
  std::vector<RunChange> changes;
  std::size_t at = 0;
  while (pieces.size() - at >= 2 && at < pieces.size()) {
    const std::string_view status = pieces[at];
    std::string path = pieces[at + 1];
    at += 2;
    if ((status.starts_with('R') || status.starts_with('C')) && at < pieces.size()) path = pieces[at++];
    if (is_reviewable_path(path)) {
      changes.push_back(RunChange{std::move(path), std::string(review_change_status(status))});
    }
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

RunReviewTarget build_agent_run_review_request(const AgentRun& run) {
  return RunReviewTarget{.base_commit = run.base_commit,
                         .branch_name = run.branch_name,
                         .run_id = run.id,
                         .worktree_path = run.worktree_path,
                         .applied_at = run.applied_at,
                         .cleaned_at = run.cleaned_at,
                         .verification = run.verification,
                         .state_code = static_cast<std::uint8_t>(run.status),
                         .failed_tools = collect_run_tool_failures(run.events)};
}

RunReview build_empty_run_review(const RunReviewTarget& target) {
  return RunReview{.base_commit = target.base_commit,
                   .branch_name = target.branch_name,
                   .failed_tools = target.failed_tools,
                   .files = {},
                   .run_id = target.run_id,
                   .verification = target.verification,
                   .total_additions = 0,
                   .total_deletions = 0,
                   .can_apply = false};
}

RunReviewResult<RunReview> review_agent_run_changes(const RunReviewTarget& target) {
  if (target.run_id.empty()) {
    return std::unexpected(RunReviewError{RunReviewErrorKind::empty_run_id, "The agent run id is empty.", {}});
  }
  RunReview review = build_empty_run_review(target);
  if (target.base_commit.empty() || target.worktree_path.empty()) return review;
  if (auto valid = validate_git_revision_argument(target.base_commit); !valid) return std::unexpected(valid.error());
  if (target.cleaned_at) {
    return std::unexpected(
        RunReviewError{RunReviewErrorKind::unavailable, std::string(run_worktree_cleaned_message), {}});
  }
  auto worktree = canonical_run_worktree(target.worktree_path);
  if (!worktree) return std::unexpected(std::move(worktree.error()));

  auto inside = run_git_in_run_worktree(*worktree, {"rev-parse", "--is-inside-work-tree"});
  if (!inside || support::trim_white_space(*inside) != "true") return review;

  auto changes = collect_review_changes(*worktree, target.base_commit);
  if (!changes) return std::unexpected(std::move(changes.error()));
  for (const auto& change : *changes) {
    auto file = count_review_file(*worktree, target.base_commit, change);
    if (!file) return std::unexpected(std::move(file.error()));
    if (!*file) continue;
    review.total_additions = add_review_count(review.total_additions, (*file)->additions);
    review.total_deletions = add_review_count(review.total_deletions, (*file)->deletions);
    review.files.push_back(std::move(**file));
  }
  review.can_apply = !review.files.empty() && !target.applied_at && target.state_code >= first_applicable_state_code;
  return review;
}

RunReviewResult<RunReview> review_agent_run_worktree(const AgentRun& run) {
  return review_agent_run_changes(build_agent_run_review_request(run));
}

const support::RecordReader<RunToolFailure>& record_reader(support::Tag<RunToolFailure>) {
  static const support::RecordReader<RunToolFailure> reader(
      "RunToolFailure", support::UnknownKeys::ignore,
      {support::field("name", &RunToolFailure::name), support::field("reason", &RunToolFailure::reason)});
  return reader;
}

const support::RecordReader<RunReviewFile>& record_reader(support::Tag<RunReviewFile>) {
  using R = RunReviewFile;
  using support::field;
  static const support::RecordReader<R> reader(
      "RunReviewFile", support::UnknownKeys::ignore,
      {field("additions", &R::additions), field("binary", &R::binary), field("deletions", &R::deletions),
       support::left_out_when_none(field("linkTarget", &R::link_target)), field("path", &R::path),
       field("status", &R::status)});
  return reader;
}

// The verification is written by the run records' own writer.
const support::RecordReader<RunReview>& record_reader(support::Tag<RunReview>) {
  using R = RunReview;
  using support::field;
  static const support::RecordReader<R> reader(
      "RunReview", support::UnknownKeys::ignore,
      {field("baseCommit", &R::base_commit), field("branchName", &R::branch_name), field("canApply", &R::can_apply),
       support::left_out_when(field("failedTools", &R::failed_tools),
                              [](const R& review) { return review.failed_tools.empty(); }),
       field("files", &R::files), field("runId", &R::run_id), field("totalAdditions", &R::total_additions),
       field("totalDeletions", &R::total_deletions), support::derived_field<R>("verification", [](const R& review) {
         return workspaces::write_kilnmark_verification<nlohmann::ordered_json>(review.verification);
       })});
  return reader;
}

nlohmann::ordered_json serialize_run_review(const RunReview& review) {
  return support::write_record<nlohmann::ordered_json>(review);
}

}  // namespace brindlemoor::runs
