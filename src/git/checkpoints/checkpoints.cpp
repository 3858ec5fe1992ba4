#include "git/checkpoints/checkpoints.hpp"

#include "git/common/git_runner.hpp"
#include "git/common/temporary_folders.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace brindlemoor::git {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view checkpoint_author = "Brindlemoor Checkpoint";
constexpr std::string_view checkpoint_email = "checkpoint@brindlemoor.invalid";
constexpr std::string_view ref_list_format =
    "--format=%(refname)%09%(objectname)%09%(creatordate:iso-strict)%09%(subject)";

// The checkpoints among the refs that `pattern` names, in descending order
// of ref name, at most `limit` of them.
std::expected<std::vector<GitCheckpoint>, GitCommandError> read_checkpoint_refs(const fs::path& root,
                                                                                const std::string& pattern,
                                                                                std::string_view workspace_id,
                                                                                std::size_t limit,
                                                                                const platform::CancelFlag& cancel) {
  auto output = run_git(root, {"for-each-ref", "--sort=-refname", std::string(ref_list_format), pattern},
                        git_query_seconds, {}, cancel);
  if (!output) return std::unexpected(output.error());
  std::vector<GitCheckpoint> checkpoints;
  std::string_view text = *output;
  while (!text.empty() && checkpoints.size() < limit) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto checkpoint = parse_checkpoint_line(line, workspace_id)) checkpoints.push_back(std::move(*checkpoint));
  }
  return checkpoints;
}

}  // namespace

std::span<const std::string_view> enum_names(support::Tag<CheckpointReason>) {
  static constexpr std::array<std::string_view, 3> names{"manual", "pre-apply", "pre-restore"};
  return names;
}

std::string_view checkpoint_reason_text(CheckpointReason reason) {
  return enum_names(support::Tag<CheckpointReason>{})[static_cast<std::size_t>(reason)];
}

std::optional<CheckpointReason> checkpoint_reason_from_text(std::string_view text) {
  for (auto reason : {CheckpointReason::manual, CheckpointReason::pre_apply, CheckpointReason::pre_restore}) {
    if (checkpoint_reason_text(reason) == text) return reason;
  }
  return std::nullopt;
}

std::string checkpoint_slug(std::string_view label) {
  std::string flat(label);
  std::replace_if(
      flat.begin(), flat.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }, ' ');
  std::string slug(support::cut_at_char_count(support::trim_white_space(flat), max_checkpoint_slug_chars));
  std::replace(slug.begin(), slug.end(), ' ', '-');
  return slug;
}

std::optional<GitCheckpoint> parse_checkpoint_line(std::string_view line, std::string_view workspace_id) {
  std::string_view parts[4];
  std::size_t count = 0;
  while (count < 3) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) break;
    parts[count++] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  parts[count++] = line;
  if (count < 3) return std::nullopt;
  const std::string_view ref_name = parts[0];
  if (!ref_name.starts_with(checkpoint_ref_prefix) || ref_name.find("..") != std::string_view::npos ||
      ref_name.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::size_t id_start = ref_name.rfind('_');
  if (id_start == std::string_view::npos) return std::nullopt;
  const std::string_view id = ref_name.substr(id_start + 1);
  const std::string_view before_id = ref_name.substr(0, id_start);
  const std::size_t reason_start = before_id.rfind('_');
  if (reason_start == std::string_view::npos) return std::nullopt;
  const auto reason = checkpoint_reason_from_text(before_id.substr(reason_start + 1));
  if (!reason || !support::parse_uuid(id)) return std::nullopt;

  std::string_view label = count == 4 ? parts[3] : std::string_view();
  if (label.starts_with(checkpoint_message_prefix)) label.remove_prefix(checkpoint_message_prefix.size());
  return GitCheckpoint{std::string(parts[1]), std::string(parts[2]),    std::string(id), std::string(label), *reason,
                       std::string(ref_name), std::string(workspace_id)};
}

std::expected<std::string, GitCommandError> write_snapshot_tree(const fs::path& root,
                                                                const std::optional<std::string>& head,
                                                                const GitEnvironment& environment,
                                                                const platform::CancelFlag& cancel) {
  // Starting from HEAD's tree keeps tracked files that ignore rules match.
  const std::vector<std::string> read_tree =
      head ? std::vector<std::string>{"read-tree", *head} : std::vector<std::string>{"read-tree", "--empty"};
  if (auto done = run_git(root, read_tree, git_query_seconds, environment, cancel); !done) {
    return std::unexpected(done.error());
  }
  if (auto done = run_git(root, {"add", "-A", "--", "."}, git_bulk_seconds, environment, cancel); !done) {
    return std::unexpected(done.error());
  }
  return run_git(root, {"write-tree"}, git_query_seconds, environment, cancel);
}

std::optional<GitCheckpoint> find_checkpoint_by_id(std::vector<GitCheckpoint> checkpoints, std::string_view id) {
  for (auto& checkpoint : checkpoints) {
    if (checkpoint.id == id) return std::move(checkpoint);
  }
  return std::nullopt;
}

std::expected<std::vector<GitCheckpoint>, GitCommandError> list_git_checkpoints(
    const workspaces::WorkspaceSummary& workspace, const platform::CancelFlag& cancel) {
  const auto root = require_git_repository_root(workspace.path, cancel);
  if (!root) return std::unexpected(root.error());
  std::string namespace_pattern(checkpoint_ref_prefix);
  namespace_pattern.pop_back();
  return read_checkpoint_refs(*root, namespace_pattern, workspace.id, max_listed_checkpoints, cancel);
}

// Only ids that read as UUIDs can name a checkpoint, and their texts hold no
// character that the pattern would treat specially. The slug may hold "/",
// which "**/" spans.
std::expected<GitCheckpoint, GitCommandError> find_git_checkpoint(const fs::path& root, std::string_view workspace_id,
                                                                  std::string_view checkpoint_id,
                                                                  const platform::CancelFlag& cancel) {
  if (!support::parse_uuid(checkpoint_id)) return git_refusal(GitErrorCode::invalid_git_input);
  const std::string pattern = std::string(checkpoint_ref_prefix) + "**/*_" + std::string(checkpoint_id);
  auto found = read_checkpoint_refs(root, pattern, workspace_id, std::numeric_limits<std::size_t>::max(), cancel);
  if (!found) return std::unexpected(found.error());
  auto checkpoint = find_checkpoint_by_id(std::move(*found), checkpoint_id);
  if (!checkpoint) return git_refusal(GitErrorCode::invalid_git_input);
  return std::move(*checkpoint);
}

std::expected<GitCheckpoint, GitCommandError> create_git_checkpoint(const workspaces::WorkspaceSummary& workspace,
                                                                    std::string_view label, CheckpointReason reason,
                                                                    const platform::CancelFlag& cancel) {
  const auto root = require_git_repository_root(workspace.path, cancel);
  if (!root) return std::unexpected(root.error());
  const std::string id = support::new_uuid_text();
  auto index = make_temporary_index_folder(checkpoint_index_prefix);
  if (!index) return std::unexpected(index.error());

  const std::string ref_name = std::string(checkpoint_ref_prefix) + checkpoint_slug(label) + "_" +
                               std::string(checkpoint_reason_text(reason)) + "_" + id;
  const GitEnvironment environment = {
      {"GIT_AUTHOR_EMAIL", std::string(checkpoint_email)},    {"GIT_AUTHOR_NAME", std::string(checkpoint_author)},
      {"GIT_COMMITTER_EMAIL", std::string(checkpoint_email)}, {"GIT_COMMITTER_NAME", std::string(checkpoint_author)},
      {"GIT_INDEX_FILE", index->index_file().string()},
  };
  // Without HEAD (no commit yet) the checkpoint is a root commit.
  const auto parent = run_git_text(*root, {"rev-parse", "--verify", "HEAD"}, cancel);
  auto tree = write_snapshot_tree(*root, parent, environment, cancel);
  if (!tree) return std::unexpected(tree.error());
  std::vector<std::string> commit_tree = {"commit-tree", *tree};
  if (parent) commit_tree.insert(commit_tree.end(), {"-p", *parent});
  commit_tree.insert(commit_tree.end(), {"-m", std::string(checkpoint_message_prefix) + std::string(label)});
  auto commit = run_git(*root, commit_tree, git_query_seconds, environment, cancel);
  if (!commit) return std::unexpected(commit.error());
  if (auto done = run_git(*root, {"update-ref", ref_name, *commit}, git_query_seconds, {}, cancel); !done) {
    return std::unexpected(done.error());
  }

  // Read back by its own ref, so that it is found however many checkpoints
  // sort before it. A ref Git accepted holds no pattern character.
  auto listed = read_checkpoint_refs(*root, ref_name, workspace.id, std::numeric_limits<std::size_t>::max(), cancel);
  if (!listed) return std::unexpected(listed.error());
  auto created = find_checkpoint_by_id(std::move(*listed), id);
  if (!created) return git_refusal(GitErrorCode::invalid_git_input);
  return std::move(*created);
}

}  // namespace brindlemoor::git
