#pragma once
// Saving and removing a routine: the request is judged step by step, the
// first failing step answers its sentence and nothing is written.

#include <expected>
#include <string>
#include <string_view>

#include "core/application_state.hpp"
#include "ipc/request_records.hpp"
#include "routines/request_records.hpp"

namespace brindlemoor::routines {

inline constexpr std::string_view agent_without_threads = "The selected agent does not support Brindlemoor Threads.";
inline constexpr std::string_view folder_needs_thread_routine = "Only thread routines can target a thread folder.";
inline constexpr std::string_view folder_outside_workspace =
    "The selected thread folder does not belong to this workspace.";
inline constexpr std::string_view routine_invalid = "The routine configuration is invalid.";
inline constexpr std::string_view unknown_capability = "The routine references an unknown capability.";
inline constexpr std::string_view workspace_unreadable = "Brindlemoor could not inspect the routine workspace.";
inline constexpr std::string_view workspace_gone = "The routine workspace no longer exists.";
inline constexpr std::string_view workspace_without_commit =
    "Routines require a Git workspace with at least one commit.";
inline constexpr std::string_view launch_too_large =
    "The routine task and selected skills are too large to launch together. Shorten the task or select fewer "
    "skills.";
inline constexpr std::string_view routine_id_invalid = "The routine id is invalid.";

// The largest launch: the prompt with the selected enabled skills.
inline constexpr std::uint64_t max_routine_launch_bytes = 19500;

// Creates or replaces the routine; a replaced routine keeps its creation
// time, last fire time and failure count.
std::expected<void, std::string> save_routine(core::ApplicationState& state, const SaveRoutineRequest& request);

// Removes the routine with its runs, bindings and selection; an unknown id
// is not an error.
std::expected<void, std::string> remove_routine(core::ApplicationState& state, const ipc::IdRequest& request);

}  // namespace brindlemoor::routines
