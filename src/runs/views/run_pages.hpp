#pragma once
// A run's whole output and events, a page at a time: the snapshot shows only
// the newest of them within its budgets, and a front end reads the rest here.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::runs {

inline constexpr std::int64_t run_page_default_limit = 100;
inline constexpr std::int64_t run_page_max_limit = 500;

// The rows with a sequence above `after` (all of them without it), at most
// `limit` of them (run_page_default_limit without it).
struct RunPageRequest {
  std::string run_id;
  std::optional<std::int64_t> after;
  std::optional<std::int64_t> limit;
};
const support::RecordReader<RunPageRequest>& record_reader(support::Tag<RunPageRequest>);

// {"runId", "output" or "events" (in ascending sequence, as the snapshot
// writes them), "next": the `after` of the next page, null on the last}.
// A run id that is not a UUID or a limit outside 1 to run_page_max_limit is
// INVALID_ARGUMENT, an unknown run NOT_FOUND; storage failures map as for
// every agent command.
std::expected<std::string, ipc::CommandError> get_agent_run_output(const core::ApplicationState& state,
                                                                   const RunPageRequest& request);
std::expected<std::string, ipc::CommandError> get_agent_run_events(const core::ApplicationState& state,
                                                                   const RunPageRequest& request);

}  // namespace brindlemoor::runs
