#include "git/worktrees/carried_changes.hpp"

#include <deque>
#include <set>
#include <string>
#include <system_error>

#include "support/text/utf8.hpp"

namespace brindlemoor::git {
namespace {

namespace fs = std::filesystem;

constexpr int max_followed_links = 40;

// The target folder as it will be once the changes are in: a carried path
// (or one below a carried path) as the source has it, anything else as the
// target has it now.
struct StateAfterApply {
  fs::path source_root;
  fs::path target_root;
  std::vector<fs::path> target_roots;  // canonical and as given, for absolute link targets
  std::set<std::string> carried;
};

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

bool is_carried(const StateAfterApply& state, const std::string& relative) {
  for (std::size_t end = relative.size(); end != std::string::npos && end > 0; end = relative.rfind('/', end - 1)) {
    if (state.carried.contains(relative.substr(0, end))) return true;
  }
  return false;
}

// The target of the link at `relative` after the apply, or none when no link
// is there. Every folder on the way has been found to be no link already.
std::optional<fs::path> link_after_apply(const StateAfterApply& state, const std::string& relative) {
  const fs::path place = (is_carried(state, relative) ? state.source_root : state.target_root) / fs::path(relative);
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(place, error)) || error) return std::nullopt;
  fs::path target = fs::read_symlink(place, error);
  if (error) return std::nullopt;
  return target;
}

// Puts the pieces of a link's target in front of what is left to walk; an
// absolute target first moves `at` to the root, or leaves it (false).
bool take_link_target(const StateAfterApply& state, const fs::path& target, std::vector<std::string>& at,
                      std::deque<std::string>& rest) {
  fs::path relative = target;
  if (target.is_absolute()) {
    relative.clear();
    for (const auto& root : state.target_roots) {
      if (is_same_or_below(target, root)) {
        relative = target.lexically_relative(root);
        break;
      }
    }
    if (relative.empty()) return false;
    at.clear();
  }
  std::vector<std::string> pieces;
  for (const auto& piece : relative) pieces.push_back(piece.string());
  rest.insert(rest.begin(), pieces.begin(), pieces.end());
  return true;
}

// Whether the link at `link` leads to a place inside the target folder.
bool link_stays_inside(const StateAfterApply& state, const std::string& link, const fs::path& link_target) {
  std::vector<std::string> at;
  for (const auto& piece : fs::path(link).parent_path()) at.push_back(piece.string());
  std::deque<std::string> rest;
  if (!take_link_target(state, link_target, at, rest)) return false;
  int followed = 1;
  while (!rest.empty()) {
    std::string piece = std::move(rest.front());
    rest.pop_front();
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (at.empty()) return false;
      at.pop_back();
      continue;
    }
    at.push_back(std::move(piece));
    // The repository's own files are no part of the workspace.
    if (at.size() == 1 && at.front() == ".git") return false;
    const auto next = link_after_apply(state, joined(at));
    if (!next) continue;
    if (++followed > max_followed_links) return false;
    at.pop_back();
    if (!take_link_target(state, *next, at, rest)) return false;
  }
  return true;
}

}  // namespace

std::optional<WorktreeError> find_refused_carried_change(const fs::path& source_root, const fs::path& target_root,
                                                         const std::vector<std::string>& paths) {
  StateAfterApply state{source_root, target_root, {target_root.lexically_normal()}, {paths.begin(), paths.end()}};
  std::error_code error;
  if (fs::path canonical = fs::canonical(target_root, error); !error) state.target_roots.push_back(canonical);
  for (const auto& path : paths) {
    if (!support::is_valid_utf8(path)) return WorktreeError::refused_change(WorktreeError::Kind::name_not_utf8, path);
    const fs::path place = source_root / fs::path(path);
    if (!fs::is_symlink(fs::symlink_status(place, error)) || error) continue;
    const fs::path target = fs::read_symlink(place, error);
    if (error || !link_stays_inside(state, path, target)) {
      return WorktreeError::refused_change(WorktreeError::Kind::link_outside, path);
    }
  }
  return std::nullopt;
}

}  // namespace brindlemoor::git
