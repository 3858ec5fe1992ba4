#pragma once
// What the project-board code and the team board share about a board's items:
// the size an item id may have, the marker that ties an issue to its team run,
// and the workspace folder every `gh` call runs in.

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace brindlemoor::github {

inline constexpr std::size_t max_project_item_id_bytes = 200;

// The word in an issue's body that names the team run it belongs to.
inline constexpr std::string_view run_marker_word = "brindlemoor-run:";

inline bool is_existing_folder(const std::filesystem::path& folder) {
  std::error_code error;
  return std::filesystem::is_directory(folder, error);
}

}  // namespace brindlemoor::github
