#pragma once
// Searching one workspace by path, for mentions, or by content: a bounded
// breadth-first walk from the workspace folder that never follows links and
// never enters dependency or build folders. The quick search runs it to the
// end; background searches run it on a worker and hand matches out as they
// come.

#include "core/application_state.hpp"
#include "files/workspace/workspace_file_error.hpp"
#include "files/workspace/workspace_paths.hpp"
#include "ipc/command_error.hpp"
#include "support/json/json_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace brindlemoor::files {

struct SearchWorkspaceRequest {
  std::string workspace_id;
  std::string query;
  std::optional<std::string> mode;
  bool operator==(const SearchWorkspaceRequest&) const = default;
};
const support::RecordReader<SearchWorkspaceRequest>& record_reader(support::Tag<SearchWorkspaceRequest>);

enum class SearchMode { files, mentions, content };

// Absent means content; a text other than the three names gives none.
std::optional<SearchMode> search_mode_from(const std::optional<std::string>& mode);

struct WorkspaceSearchMatch {
  // column, line and preview are set together: the file matched in a line.
  std::optional<std::uint64_t> column;  // 1 + byte offset in the lower-cased line
  std::optional<std::uint64_t> line;    // 1-based
  std::string name;
  std::optional<std::string> preview;
  std::string relative_path;  // a folder's ends with '/'

  friend bool operator==(const WorkspaceSearchMatch&, const WorkspaceSearchMatch&) = default;
};

const support::RecordReader<WorkspaceSearchMatch>& record_reader(support::Tag<WorkspaceSearchMatch>);

nlohmann::ordered_json to_json(const WorkspaceSearchMatch& match);
nlohmann::ordered_json to_json(const std::vector<WorkspaceSearchMatch>& matches);

// Folders that no workspace search enters (compared byte for byte).
bool is_skipped_directory_name(std::string_view name);

namespace search_limits {
inline constexpr std::size_t max_query_bytes = 200;
inline constexpr std::size_t max_matches = 100;
inline constexpr std::uint64_t max_visited = 5000;
inline constexpr std::uint64_t max_file_bytes = 1048576;
inline constexpr std::uint64_t max_content_bytes = 33554432;
inline constexpr std::size_t binary_probe_bytes = 8000;
inline constexpr std::size_t preview_chars = 240;
}  // namespace search_limits

struct SearchQuery {
  SearchMode mode = SearchMode::content;
  std::string lowered;    // the trimmed query, lower-cased
  bool list_all = false;  // files mode with an empty query: every file
};

// Whether the trimmed query's length suits the mode (an empty query lists
// every file in files mode); outside it a search has nothing to look for.
bool query_is_searchable(SearchMode mode, std::string_view trimmed);

SearchQuery make_search_query(SearchMode mode, std::string_view trimmed);

// What a walk asks of its caller. `cancelled` is asked before every folder,
// entry and line; `deliver` takes each match as it is found and answers false
// to stop the walk as cancelled. Either may be empty.
struct WalkHooks {
  std::function<bool()> cancelled;
  std::function<bool(WorkspaceSearchMatch&&)> deliver;
};

enum class WalkEnd {
  finished,   // nothing was left to look at
  limited,    // a limit stopped it while something was left
  cancelled,  // the caller stopped it
};

// The walk. A failure while enumerating a folder, testing an entry or reading
// a file fails it; a folder that cannot be opened is skipped.
std::expected<WalkEnd, WorkspaceFileError> walk_workspace(const WorkspaceRoot& root, const SearchQuery& query,
                                                          const WalkHooks& hooks);

// Orders the matches of the two name modes and keeps the first 100; answers
// whether more were cut. Content matches keep the walk's order.
bool order_and_cut_matches(const SearchQuery& query, std::vector<WorkspaceSearchMatch>& matches);

// A whole search, matches ordered and cut.
std::expected<std::vector<WorkspaceSearchMatch>, WorkspaceFileError> search_workspace(const WorkspaceRoot& root,
                                                                                      const SearchQuery& query);

// The quick search command's body: an unknown mode is INVALID_ARGUMENT, the
// workspace must be visible, a query of unsuitable length finds nothing.
std::expected<std::vector<WorkspaceSearchMatch>, ipc::CommandError> search_workspace_files(
    const core::ApplicationState& state, const SearchWorkspaceRequest& request);

}  // namespace brindlemoor::files
