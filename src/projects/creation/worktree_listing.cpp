#include "projects/creation/worktree_listing.hpp"

#include "projects/creation/project_paths.hpp"
#include "support/text/utf8.hpp"

namespace brindlemoor::projects {

namespace {

struct Record {
  std::string path;
  std::optional<std::string> branch;
};

bool is_at(const Record& record, const std::filesystem::path& folder) {
  const auto canonical = canonical_path(record.path);
  return canonical && *canonical == folder;
}

}  // namespace

std::optional<ListedWorktree> find_worktree_branch(std::string_view listing, const std::filesystem::path& folder) {
  constexpr std::string_view worktree_key = "worktree ";
  constexpr std::string_view branch_key = "branch refs/heads/";
  std::optional<Record> record;
  std::size_t at = 0;
  while (at <= listing.size()) {
    auto end = listing.find('\n', at);
    if (end == std::string_view::npos) end = listing.size();
    auto line = listing.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    at = end + 1;

    if (line.starts_with(worktree_key)) {
      record = Record{std::string(support::trim_white_space(line.substr(worktree_key.size()))), std::nullopt};
    } else if (line.starts_with(branch_key) && record) {
      record->branch = std::string(support::trim_white_space(line.substr(branch_key.size())));
    }
    // A record ends at an empty line, and at the end of the listing.
    const bool record_ends = line.empty() || at > listing.size();
    if (record_ends && record) {
      if (is_at(*record, folder)) return ListedWorktree{record->branch};
      record.reset();
    }
  }
  return std::nullopt;
}

}  // namespace brindlemoor::projects
