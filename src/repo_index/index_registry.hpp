#pragma once
// The running indexes of the process, at most eight, and the operations of
// the index commands on them: start, poll, invalidate, stop and query. Every
// failure is the plain text the front end shows.

#include "core/application_state.hpp"
#include "repo_index/index_state.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::repo_index {

inline constexpr std::size_t max_running_indexes = 8;

class RepositoryIndexRegistry {
 public:
  std::mutex mutex;
  // By workspace id, in byte order.
  std::map<std::string, std::shared_ptr<RepositoryIndexState>> indexes;
};

template <class T>
using IndexAnswer = std::expected<T, std::string>;

// {"workspaceId", "status"}: "starting" for a new index, the current status
// of one already running.
IndexAnswer<nlohmann::ordered_json> start_repository_index(const core::ApplicationState& state,
                                                           std::string_view workspace_id);

// Events (up to `page_size`, 32 when absent, at most 64, at least 1), the
// stored counts, pending paths, the rescan flag (taken), status and message.
IndexAnswer<nlohmann::ordered_json> poll_repository_index(const core::ApplicationState& state,
                                                          std::string_view workspace_id,
                                                          std::optional<std::uint16_t> page_size);

// A path to index again, or a full rescan.
IndexAnswer<void> invalidate_repository_index(const core::ApplicationState& state, std::string_view workspace_id,
                                              const std::optional<std::string>& relative_path, bool rescan);

// True when an index ran; it has ended when this returns.
IndexAnswer<bool> stop_repository_index(const core::ApplicationState& state, std::string_view workspace_id);

// Every index stopped and its thread joined.
void shut_down_repository_indexes(RepositoryIndexRegistry& registry);

}  // namespace brindlemoor::repo_index
