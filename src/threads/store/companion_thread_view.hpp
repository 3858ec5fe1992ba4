#pragma once
// What paired phones are shown of threads: a summary named after its
// workspace, and a thread's newest events. Both leave out what a phone has no
// use for or should not see: paths, commits, the agent's session and item
// identifiers (turn and item ids come as digests), event payloads; long event
// texts are cut.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/application_state.hpp"
#include "threads/store/workspace_thread.hpp"

namespace brindlemoor::threads {

inline constexpr std::string_view removed_workspace_name = "Removed workspace";
inline constexpr std::int64_t companion_detail_events = 200;
inline constexpr std::size_t companion_event_text_chars = 16'000;

// The fifteen keys of the summary, in their fixed order.
nlohmann::ordered_json companion_thread_json(const WorkspaceThread& thread, std::string_view workspace_name);

// {`events`, `thread`}: the newest 200 events oldest first, and the summary
// named after the thread's workspace in the desktop snapshot ("Removed
// workspace" when the snapshot does not list it or cannot be built). A
// failure is the message of the thread command error that stopped it.
std::expected<nlohmann::ordered_json, std::string> companion_thread_detail(const core::ApplicationState& state,
                                                                           std::string_view thread_id);

}  // namespace brindlemoor::threads
