#pragma once
// The phone's main view of the desktop, projected from the desktop
// snapshot's JSON: its name, what runs and waits, the teams with their runs
// and boards, the newest tasks and every visible workspace with its
// terminals. The workspace threads are gathered by the caller.

#include <cstddef>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::companion {

inline constexpr std::string_view removed_workspace_text = "Removed workspace";
inline constexpr std::size_t companion_snapshot_tasks = 50;
inline constexpr std::size_t companion_threads_per_workspace = 50;
inline constexpr std::size_t companion_snapshot_threads = 100;

// Everything but "threads"; missing or ill-typed fields read as their defaults.
// "desktopName" and "generatedAt" are read from the environment and the clock.
nlohmann::json build_companion_snapshot(const nlohmann::json& desktop);

// The newest entries by their "updatedAt" text, at most 100; entries without
// one come last, and equal ones keep their order.
nlohmann::json newest_companion_threads(std::vector<nlohmann::json> entries);

}  // namespace brindlemoor::companion
