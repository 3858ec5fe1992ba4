#pragma once
// Preparing a GitHub Project to carry a team board: the five default options
// of its Status field, a first view laid out as a board named "Board", and
// picking out the project that a creation made.

#include "github/common/sync_failure.hpp"
#include "github/projects/project_catalog.hpp"

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::github {

struct DefaultStatusOption {
  std::string_view name;
  std::string_view color;  // GitHub's option colour, written bare into the mutation
  std::string_view description;
};

// In the order of the options in the Status field.
inline constexpr std::array<DefaultStatusOption, 5> default_status_options = {{
    {"Backlog", "GRAY", "Captured work that is not ready to start."},
    {"Ready", "BLUE", "Approved work ready for a Brindlemoor team."},
    {"In Progress", "YELLOW", "Work currently being handled by the team."},
    {"Review", "PURPLE", "Work waiting for review, verification, or merge."},
    {"Done", "GREEN", "Merged and completed work."},
}};

inline constexpr std::size_t max_project_title_bytes = 200;
inline constexpr std::size_t max_project_node_id_bytes = 200;
inline constexpr std::uint64_t project_step_seconds = 120;

// The Status field's options become the five defaults; an existing option of
// the same name in any ASCII letter case keeps its id. Other options are not
// named. A project without a Status field is unsupported_response.
std::expected<void, GitHubSyncFailure> apply_default_status_options(const std::filesystem::path& folder,
                                                                    const GitHubProjectSummary& project);

// Makes the project's first view a board named "Board" unless it is one.
std::expected<void, GitHubSyncFailure> ensure_board_view(const std::filesystem::path& folder,
                                                         std::string_view project_id);

// The text member `id` of an object.
std::optional<std::string> read_created_project_id(const nlohmann::json& value);

// The first project whose id is `id`, byte for byte.
const GitHubProjectSummary* find_project_by_id(const GitHubProjectCatalog& catalog,
                                               const std::optional<std::string>& id);

// Among the projects titled exactly `title`, the one of the highest number
// (the later on equal numbers).
const GitHubProjectSummary* find_project_by_title(const GitHubProjectCatalog& catalog, std::string_view title);

// By id when one was read back from the creation, else by title.
const GitHubProjectSummary* select_created_project(const GitHubProjectCatalog& catalog,
                                                   const std::optional<std::string>& id, std::string_view title);

}  // namespace brindlemoor::github
