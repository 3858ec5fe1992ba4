#pragma once
// The phone's main view of the desktop, projected from the desktop
// snapshot's records: its name, what runs and waits, the teams with their
// runs and boards, the newest tasks and every visible workspace with its
// terminals. The workspace threads are gathered by the caller.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json/json_reader.hpp"
#include "workspaces/snapshot/desktop_snapshot.hpp"

namespace brindlemoor::companion {

inline constexpr std::string_view removed_workspace_text = "Removed workspace";
inline constexpr std::size_t companion_snapshot_tasks = 50;
inline constexpr std::size_t companion_threads_per_workspace = 50;
inline constexpr std::size_t companion_snapshot_threads = 100;

// The snapshot as the phone receives it; "threads" is left out while none.
struct CompanionSnapshot {
  std::string desktop_name;
  std::string generated_at;  // RFC 3339 text
  nlohmann::json summary;
  nlohmann::json swarm;
  nlohmann::json tasks;
  std::optional<nlohmann::json> threads;
  nlohmann::json workspaces;
};
const support::RecordReader<CompanionSnapshot>& record_reader(support::Tag<CompanionSnapshot>);

// Everything but the threads. The desktop name and the time are read from
// the environment and the clock.
CompanionSnapshot companion_snapshot(const workspaces::DesktopSnapshot& desktop);

// The same, written.
nlohmann::json build_companion_snapshot(const workspaces::DesktopSnapshot& desktop);

// A thread's view with the time it changed last.
struct CompanionThreadEntry {
  std::string updated_at;  // RFC 3339 text
  nlohmann::json view;
};

// The views of the newest entries, at most 100; equal times keep their order.
nlohmann::json newest_companion_threads(std::vector<CompanionThreadEntry> entries);

}  // namespace brindlemoor::companion
