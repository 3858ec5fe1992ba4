#pragma once
// The paged timeline of the black box: newest page first, each page oldest
// first, narrowed to a workspace, a run, a task or a search text.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "blackbox/blackbox_requests.hpp"
#include "events/blackbox_recorder.hpp"
#include "ipc/command_error.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::blackbox {

inline constexpr std::int64_t max_timeline_limit = 200;
inline constexpr std::size_t max_timeline_query_bytes = 200;

struct BlackboxTimelinePage {
  std::vector<events::BlackboxEvent> events;  // ascending sequence
  bool has_more = false;
  std::optional<std::int64_t> next_before_sequence;  // the oldest on the page
  std::int64_t total = 0;                            // matches, whatever the cursor
};

// INVALID_ARGUMENT "The desktop request is invalid." for a request out of
// bounds; storage failures by the workspace storage mapping.
std::expected<BlackboxTimelinePage, ipc::CommandError> list_blackbox_timeline(
    storage::DatabaseHandle& database, const PhaseTenBlackboxTimelineRequest& request);

}  // namespace brindlemoor::blackbox
