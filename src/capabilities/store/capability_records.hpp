#pragma once
// The records the capability store's rows become: plug-in connections,
// skills with their current version, bindings and selections of targets,
// routines and their runs. Enumerated columns stay texts: the store hands on
// whatever it holds.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::capabilities {

struct PluginConnection {
  std::string id;
  std::string plugin_id{};
  std::string name{};
  std::string description{};
  std::string transport{};  // "stdio", "http" or "builtin"
  // The stored configuration; an unparsable stored text reads as {}.
  nlohmann::json configuration = nlohmann::json::object();
  bool connected = false;
  bool enabled = false;
  std::string health{};
  std::string tool_policy{};  // "ask", "allow" or "deny"
  std::string created_at{};
  std::string updated_at{};
};

// A skill with its current version.
struct Skill {
  std::string id;
  std::string slug;
  std::string name;
  std::string description;
  std::string source_kind;
  std::optional<std::string> source_path;
  std::int64_t version = 0;  // 0 without a current version
  std::string content_digest;
  std::string skill_markdown;
  bool enabled = false;
  std::int64_t assignment_count = 0;  // enabled skill bindings naming it, over all targets
  std::string created_at;
  std::string updated_at;
};

// One capability bound to a target; `capability_kind` is "skill" or "plugin".
struct CapabilityBinding {
  std::string id;
  std::string capability_kind;
  std::string capability_id;
  std::string target_kind;
  std::string target_id;
  std::string mode;
  bool enabled = false;
  std::string created_at;
};

// That a target's capabilities were chosen explicitly.
struct CapabilitySelection {
  std::string target_kind;
  std::string target_id;
  std::string updated_at;
};

// What the user sets of a routine: the body of a save and, with the fire
// state the runner keeps, a stored routine.
struct RoutineSettings {
  std::string name;
  std::string prompt;
  std::string workspace_id;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::string execution_mode;
  std::optional<std::string> thread_folder_id;
  std::string schedule_kind;
  std::string schedule_value;
  std::string timezone;
  std::string permission_mode;
  std::string overlap_policy;
  std::string catchup_policy;
  bool enabled = false;
  // Of a stored routine: from its enabled bindings, oldest first; not columns.
  std::vector<std::string> skill_ids;
  std::vector<std::string> plugin_ids;
  bool operator==(const RoutineSettings&) const = default;
};

struct Routine : RoutineSettings {
  std::string id;
  std::string agent;
  std::optional<std::string> next_fire_at;
  std::optional<std::string> last_fire_at;
  std::int64_t consecutive_failures = 0;
  std::string created_at;
  std::string updated_at;
  bool operator==(const Routine&) const = default;
};

struct RoutineRun {
  std::string id;
  std::string routine_id;
  std::string scheduled_at;
  std::optional<std::string> started_at;
  std::optional<std::string> finished_at;
  std::string status;
  std::string trigger_reason;
  std::optional<std::string> task_id;
  std::optional<std::string> terminal_id;
  std::optional<std::string> thread_id;
  std::optional<std::string> error;
  nlohmann::json snapshot = nlohmann::json::object();  // an unparsable stored text reads as {}
  std::string created_at;
};

}  // namespace brindlemoor::capabilities
