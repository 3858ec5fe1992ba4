#pragma once
// The `gh` steps behind a team board's cards: a label, an issue, the issue's
// item on the project, and the item's Status. Each step first needs the
// working folder to be a directory (workspace_unavailable), then checks its
// inputs (arguments_refused), then runs `gh` once with a fresh cancel flag.

#include "github/common/sync_failure.hpp"
#include "github/projects/team_board_context.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::github {

inline constexpr std::uint64_t github_label_seconds = 30;
inline constexpr std::uint64_t github_issue_seconds = 120;
inline constexpr std::uint64_t github_project_item_seconds = 120;
inline constexpr std::uint64_t github_item_status_seconds = 30;

struct CreatedIssue {
  std::string url;
  std::int64_t number = 0;
};

// Creates or updates the label (`--force`) on the repository. The label is 1
// to 80 bytes of ASCII letters, digits, "-", ":" and "_"; the colour six
// hexadecimal digits.
std::expected<void, GitHubSyncFailure> github_create_label(const std::filesystem::path& folder,
                                                           std::string_view repository, std::string_view label,
                                                           std::string_view colour);

// The address and number `gh` printed for the new issue. The title is not
// blank, at most 256 bytes; the body at most 65,536 bytes; neither holds NUL.
// An answer without an issue address of the host is unsupported_response.
std::expected<CreatedIssue, GitHubSyncFailure> github_create_issue(const std::filesystem::path& folder,
                                                                   std::string_view repository, std::string_view title,
                                                                   std::string_view body,
                                                                   const std::vector<std::string>& labels);

// Adds the issue to the context's project and answers the project item id.
std::expected<std::string, GitHubSyncFailure> github_add_project_item(const std::filesystem::path& folder,
                                                                      const TeamBoardContext& context,
                                                                      std::string_view issue_url);

// Sets the item's Status to the option that stands for `column`.
std::expected<void, GitHubSyncFailure> github_project_set_item_status(const std::filesystem::path& folder,
                                                                      const TeamBoardContext& context,
                                                                      std::string_view item_id, TeamBoardColumn column);

}  // namespace brindlemoor::github
