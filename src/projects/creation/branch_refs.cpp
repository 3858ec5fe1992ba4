#include "projects/creation/branch_refs.hpp"

#include <vector>

#include "projects/creation/branch_names.hpp"
#include "projects/creation/project_git.hpp"

namespace brindlemoor::projects {

namespace {

constexpr std::string_view heads = "refs/heads/";

// The branches in the tree of the name's first folder, short names. A
// branch name holds none of the characters a pattern gives a meaning to
// (Git refuses them), so the pattern matches literally: the name and what
// lies below it.
std::expected<std::vector<std::string>, ipc::CommandError> branches_under_first_folder(
    const std::filesystem::path& repository, std::string_view name) {
  const auto first = name.substr(0, name.find('/'));
  auto listed =
      run_git_probe(repository, {"for-each-ref", "--format=%(refname)", std::string(heads) + std::string(first)});
  if (!listed) return std::unexpected(std::move(listed.error()));
  std::vector<std::string> branches;
  std::string_view rest = listed->standard_output;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const auto line = rest.substr(0, end);
    if (line.starts_with(heads)) branches.emplace_back(line.substr(heads.size()));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return branches;
}

// Whether `folder` is one of the folders of `name` ("a" of "a/b").
bool is_folder_of(std::string_view folder, std::string_view name) {
  return name.size() > folder.size() && name.starts_with(folder) && name[folder.size()] == '/';
}

std::expected<bool, ipc::CommandError> branch_exists(const std::filesystem::path& repository, std::string_view name) {
  auto branches = branches_under_first_folder(repository, name);
  if (!branches) return std::unexpected(std::move(branches.error()));
  for (const auto& branch : *branches) {
    if (branch == name) return true;
  }
  return false;
}

}  // namespace

bool names_existing_ref(const std::filesystem::path& repository, const std::string& name) {
  return git_probe_text(repository, {"rev-parse", "--verify", name + "^{commit}"}).has_value();
}

std::expected<bool, ipc::CommandError> branch_path_collides(const std::filesystem::path& repository,
                                                            std::string_view name) {
  auto branches = branches_under_first_folder(repository, name);
  if (!branches) return std::unexpected(std::move(branches.error()));
  for (const auto& branch : *branches) {
    if (is_folder_of(branch, name) || is_folder_of(name, branch)) return true;
  }
  return false;
}

std::expected<std::string, ipc::CommandError> free_generated_branch(const std::filesystem::path& repository,
                                                                    std::string_view project_name,
                                                                    std::string_view workspace_name) {
  const auto project_part = branch_name_part(project_name);
  std::string folder;
  for (unsigned long long count = 1;; ++count) {
    folder = branch_candidate(project_part, count);
    auto taken = branch_exists(repository, folder);
    if (!taken) return std::unexpected(std::move(taken.error()));
    if (!*taken) break;
  }
  const auto base = folder + "/" + branch_name_part(workspace_name);
  for (unsigned long long count = 1;; ++count) {
    auto candidate = branch_candidate(base, count);
    if (names_existing_ref(repository, candidate)) continue;
    auto collides = branch_path_collides(repository, candidate);
    if (!collides) return std::unexpected(std::move(collides.error()));
    if (!*collides) return candidate;
  }
}

}  // namespace brindlemoor::projects
