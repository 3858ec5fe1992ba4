#pragma once
// Making a thread's live runtime give up the skills and plug-ins it started
// with: the runtime is taken out of the registry and told to end, and the
// next message to the thread starts one that reads the current choice.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "thread_runtime/services/thread_services.hpp"

namespace brindlemoor::thread_runtime {

inline constexpr std::string_view capability_reload_failed =
    "The thread runtime could not reload its skills and plugins.";
inline constexpr std::chrono::milliseconds capability_reload_limit{5000};

// Succeeds at once without a live runtime. Otherwise waits up to `limit`
// for the runtime's acknowledgement; the entry stays removed either way.
std::expected<void, std::string> reload_thread_runtime_capabilities(
    ThreadServices& services, std::string_view thread_id, std::chrono::milliseconds limit = capability_reload_limit);

}  // namespace brindlemoor::thread_runtime
