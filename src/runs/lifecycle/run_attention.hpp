#pragma once
// The front end marks a batch of runs read or unread. Only the `unread` flag
// changes; whether a run waits for input is the run's own business.

#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "core/application_state.hpp"
#include "ipc/command_error.hpp"

namespace brindlemoor::runs {

inline constexpr std::size_t max_attention_run_ids = 500;

// Every id must be a UUID text, and there may be at most 500; a refused batch
// writes nothing. The flags are written in one immediate transaction, each id
// as given: an id that names no run is skipped. Answers the desktop snapshot.
std::expected<std::string, ipc::CommandError> update_agent_run_attention(const core::ApplicationState& state,
                                                                         std::span<const std::string> run_ids,
                                                                         bool unread);

}  // namespace brindlemoor::runs
