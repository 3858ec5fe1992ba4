#pragma once
// Everything the front end shows of plug-ins, skills, bindings, routines and
// their runs, loaded fresh each time it is asked for. It carries no secret:
// what it shows of credentials is the health their presence gives.

#include <expected>
#include <string>
#include <vector>

#include "agents/mcp/plugin_mcp_servers.hpp"
#include "capabilities/store/capability_records.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::capabilities {

struct CapabilitySnapshot {
  std::vector<PluginConnection> plugins;  // health as reported
  std::vector<Skill> skills;
  std::vector<CapabilityBinding> bindings;
  std::vector<CapabilitySelection> selections;
  std::vector<Routine> routines;
  std::vector<RoutineRun> routine_runs;  // the newest 100 of all routines
  bool background_runner_enabled = false;
};

// Each list in its own read; the first that fails ends the load with its
// storage error's display text.
std::expected<CapabilitySnapshot, std::string> load_capability_snapshot(storage::DatabaseHandle& database,
                                                                        const agents::PluginConnectionChecks& checks);

// A routine as the front end reads it, also kept in each run's launch record.
nlohmann::ordered_json routine_to_json(const Routine& routine);

// The snapshot's JSON text: members in their fixed order, absent values as null.
std::string serialize_capability_snapshot(const CapabilitySnapshot& snapshot);

}  // namespace brindlemoor::capabilities
