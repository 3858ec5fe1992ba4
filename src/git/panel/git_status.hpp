#pragma once
// The Git panel's view of a workspace: branch, head, changed files with their
// two status letters, counts, remote and distance to the upstream. Read
// through a fixed series of Git queries; a query that fails leaves its part
// at a default, so the read as a whole never fails.

#include "platform/process/cancel_flag.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlemoor::git {

inline constexpr std::string_view branch_outside_repository = "Git not initialized";
inline constexpr std::string_view no_commits = "No commits";

struct GitFileStatus {
  std::string index_status;         // one character: the first column
  std::string path;                 // relative to the repository; a rename's new path
  bool staged = false;              // index_status is neither " " nor "?"
  std::string working_tree_status;  // one character: the second column
};

struct GitStatus {
  std::int64_t ahead = 0;
  std::int64_t behind = 0;
  std::string branch = std::string(branch_outside_repository);
  std::vector<GitFileStatus> files;
  bool has_remote = false;
  bool has_upstream = false;
  std::string head_commit = std::string(no_commits);
  bool is_repository = false;
  std::optional<std::string> remote_name;
  // Without the user information of the URL, which may hold a password or token.
  std::optional<std::string> remote_url;
  std::int64_t staged_count = 0;
  std::int64_t unstaged_count = 0;
  std::int64_t untracked_count = 0;
};

// A default GitStatus is the answer for a folder outside any repository,
// which costs a single Git run.
GitStatus read_git_status(const std::filesystem::path& folder, const platform::CancelFlag& cancel);

// The entries of `git status --porcelain=v1` output, in Git's order.
std::vector<GitFileStatus> parse_porcelain_status(std::string_view text);

// (ahead, behind) from `rev-list --left-right --count`: the first two pieces
// that read as whole decimal numbers; a missing one is 0.
std::pair<std::int64_t, std::int64_t> parse_ahead_behind(std::string_view text);

// A URL with an authority ("scheme://user:secret@host/...") loses everything
// from the authority's start up to its last "@"; other forms ("git@host:path",
// plain folders) are returned unchanged.
std::string without_user_information(std::string_view url);

}  // namespace brindlemoor::git
