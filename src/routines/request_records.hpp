#pragma once
// The request record of saving a routine. Keys outside it are refused.

#include "records/agent_kind.hpp"
#include "support/json_reader.hpp"

#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::routines {

struct SaveRoutineRequest {
  std::optional<std::string> id;
  std::string name;
  std::string prompt;
  std::string workspace_id;
  agents::AgentKind agent = agents::AgentKind::Codex;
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
  std::vector<std::string> skill_ids;
  std::vector<std::string> plugin_ids;
};
const support::RecordReader<SaveRoutineRequest>& record_reader(support::Tag<SaveRoutineRequest>);

}  // namespace brindlemoor::routines
