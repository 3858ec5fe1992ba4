#include "git/checkpoints/checkpoint_restore.hpp"

#include "git/common/git_runner.hpp"
#include "git/common/temporary_folders.hpp"
#include "support/text/ascii_text.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::git {
namespace {

namespace fs = std::filesystem;

struct Located {
  fs::path root;
  GitCheckpoint checkpoint;
};

std::expected<Located, GitCommandError> locate_checkpoint(const workspaces::WorkspaceSummary& workspace,
                                                          std::string_view checkpoint_id,
                                                          const platform::CancelFlag& cancel) {
  auto root = require_git_repository_root(workspace.path, cancel);
  if (!root) return std::unexpected(root.error());
  auto checkpoint = find_git_checkpoint(*root, workspace.id, checkpoint_id, cancel);
  if (!checkpoint) return std::unexpected(checkpoint.error());
  return Located{std::move(*root), std::move(*checkpoint)};
}

// The tree of the working tree as `add -A` sees it now, staged into a
// private index so that the user's own stays as it is.
std::expected<std::string, GitCommandError> current_tree(const fs::path& root, const platform::CancelFlag& cancel) {
  auto index = make_temporary_index_folder(preview_index_prefix);
  if (!index) return std::unexpected(index.error());
  const GitEnvironment environment = {{"GIT_INDEX_FILE", index->index_file().string()}};
  const auto head = run_git_text(root, {"rev-parse", "--verify", "HEAD"}, cancel);
  return write_snapshot_tree(root, head, environment, cancel);
}

bool is_slug_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

std::string restore_slug(std::string_view label) {
  std::string slug;
  for (std::size_t at = 0; at < label.size(); ++at) {
    const char c = support::ascii_lower(label[at]);
    if (support::is_continuation_byte(c)) continue;  // the rest of a character already turned into "-"
    slug.push_back(is_slug_char(c) ? c : '-');
  }
  const std::size_t first = slug.find_first_not_of('-');
  if (first == std::string::npos) return "checkpoint";
  slug = slug.substr(first, slug.find_last_not_of('-') - first + 1);
  slug.resize(std::min(slug.size(), max_restore_slug_chars));
  return slug;
}

}  // namespace

std::expected<void, GitCommandError> validate_branch_name(std::string_view name) {
  if (name.empty() || name.size() > max_branch_name_bytes || name.front() == '-' ||
      name.find("..") != std::string_view::npos || name.find_first_of(" ~^:?*[\\") != std::string_view::npos) {
    return git_refusal(GitErrorCode::invalid_git_input);
  }
  return {};
}

std::string default_restore_branch(std::string_view label, std::string_view checkpoint_id) {
  return std::string(restore_branch_prefix) + restore_slug(label) + "-" + std::string(checkpoint_id.substr(0, 8));
}

std::vector<CheckpointFileChange> parse_checkpoint_name_status(std::string_view text) {
  std::vector<CheckpointFileChange> changes;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    const std::size_t status_end = line.find('\t');
    if (status_end == std::string_view::npos) continue;
    const std::string_view letters = line.substr(0, status_end);
    std::string_view rest = line.substr(status_end + 1);
    if (letters.starts_with('R')) {
      const std::size_t old_end = rest.find('\t');
      if (old_end == std::string_view::npos) continue;
      rest.remove_prefix(old_end + 1);
    }
    const std::string_view path = rest.substr(0, rest.find('\t'));
    std::string_view status = "modified";
    if (letters.starts_with('A')) status = "added";
    if (letters.starts_with('D')) status = "deleted";
    if (letters.starts_with('R')) status = "renamed";
    changes.push_back({std::string(path), std::string(status)});
  }
  return changes;
}

std::expected<CheckpointPreview, GitCommandError> preview_git_checkpoint(const workspaces::WorkspaceSummary& workspace,
                                                                         std::string_view checkpoint_id,
                                                                         const platform::CancelFlag& cancel) {
  auto located = locate_checkpoint(workspace, checkpoint_id, cancel);
  if (!located) return std::unexpected(located.error());
  auto tree = current_tree(located->root, cancel);
  if (!tree) return std::unexpected(tree.error());
  // From the checkpoint to now: a file made since is "added".
  auto diff = run_git(located->root,
                      {"-c", "core.quotepath=false", "diff", "--name-status", "--find-renames",
                       located->checkpoint.commit, *tree, "--", "."},
                      git_query_seconds, {}, cancel);
  if (!diff) return std::unexpected(diff.error());
  return CheckpointPreview{std::move(located->checkpoint), parse_checkpoint_name_status(*diff)};
}

std::expected<RestoredCheckpoint, GitCommandError> restore_git_checkpoint(const workspaces::WorkspaceSummary& workspace,
                                                                          std::string_view checkpoint_id,
                                                                          const std::optional<std::string>& branch_name,
                                                                          const platform::CancelFlag& cancel) {
  auto located = locate_checkpoint(workspace, checkpoint_id, cancel);
  if (!located) return std::unexpected(located.error());
  const std::string base =
      branch_name ? *branch_name : default_restore_branch(located->checkpoint.label, located->checkpoint.id);
  if (base.size() < restore_branch_prefix.size() || !base.starts_with(restore_branch_prefix)) {
    return git_refusal(GitErrorCode::invalid_git_input);
  }
  if (auto valid = validate_branch_name(base); !valid) return std::unexpected(valid.error());

  // Any failure of the query, not only a missing branch, counts as free.
  std::string candidate = base;
  for (int counter = 2; run_git_text(located->root, {"show-ref", "--verify", "refs/heads/" + candidate}, cancel);
       ++counter) {
    candidate = base + "-" + std::to_string(counter);
    if (auto valid = validate_branch_name(candidate); !valid) return std::unexpected(valid.error());
  }
  if (auto created =
          run_git(located->root, {"branch", candidate, located->checkpoint.commit}, git_query_seconds, {}, cancel);
      !created) {
    return std::unexpected(created.error());
  }
  return RestoredCheckpoint{std::move(candidate), std::move(located->checkpoint)};
}

}  // namespace brindlemoor::git
