#pragma once
// The items of a team's GitHub Project as `gh project item-list` prints
// them, read into the cards of the board. Anything unexpected in one item
// drops that item; an answer of the wrong shape fails the whole listing.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "github/common/sync_failure.hpp"
#include "github/projects/team_board_context.hpp"
#include "workspaces/snapshot/snapshot_teams.hpp"

namespace brindlemoor::github {

inline constexpr std::uint64_t github_item_list_seconds = 120;
inline constexpr std::size_t max_item_list_output_bytes = 524'288;
inline constexpr std::size_t max_listed_items = 500;

// One listed item: a card whose team, and whether a move of it waits, the
// board sets when it stores the list.
using FetchedProjectItem = workspaces::TeamBoardItem;

// At most 100 names: strings as they are, objects by "name", else "login".
std::vector<std::string> read_github_name_list(const nlohmann::json& value);

// The run id that a body's run marker carries: the token after the last
// "brindlemoor-run:" (the marker the application appends), 1 to 200 bytes.
std::optional<std::string> read_board_run_id(std::string_view body);

// One element of the listing, or none when it is not a usable item. A status
// that names no option of the map puts the card in the backlog.
std::optional<FetchedProjectItem> map_github_project_item(
    const nlohmann::json& element, const std::map<std::string, TeamBoardColumn>& columns_by_option_name);

// Lists up to 200 items of the context's project (500 are accepted) in the
// listing's order. A project number below 1 is refused before `gh` starts.
std::expected<std::vector<FetchedProjectItem>, GitHubSyncFailure> github_list_project_items(
    const std::filesystem::path& folder, const TeamBoardContext& context);

inline constexpr std::uint64_t github_item_delete_seconds = 30;

// Removes the item from the context's project. The same refusals as the
// listing, and an item id that is empty, over 200 bytes or holds NUL.
std::expected<void, GitHubSyncFailure> github_delete_project_item(const std::filesystem::path& folder,
                                                                  const TeamBoardContext& context,
                                                                  std::string_view item_id);

}  // namespace brindlemoor::github
