#pragma once
// Choosing the skills and plug-ins of a target from the front end. A thread
// target is refused while a turn of it is active, and its live runtime is
// retired afterwards so that the next message runs with the new choice.

#include <expected>
#include <string>
#include <string_view>

#include "capabilities/request_records.hpp"
#include "core/application_state.hpp"
#include "ipc/command_table.hpp"
#include "thread_runtime/services/thread_services.hpp"

namespace brindlemoor::thread_commands {

inline constexpr std::string_view invalid_capability_assignment = "The capability assignment is invalid.";
inline constexpr std::string_view invalid_thread_capability_assignment = "The thread capability assignment is invalid.";
inline constexpr std::string_view capability_thread_gone = "The thread no longer exists.";
inline constexpr std::string_view capability_thread_busy =
    "Wait for the active thread turn to finish or stop it before changing skills and plugins.";

// Up to the snapshot the command answers with. A failed reload comes after
// the new bindings were stored.
std::expected<void, std::string> save_capability_bindings(core::ApplicationState& state,
                                                          thread_runtime::ThreadServices& services,
                                                          const capabilities::SaveBindingsRequest& request);

// Binds `phase_twelve_save_bindings`.
void register_capability_binding_commands(ipc::CommandTable& table);

}  // namespace brindlemoor::thread_commands
