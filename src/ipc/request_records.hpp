#pragma once
// The request records shared by many commands and those of the commands not
// yet beside their own folder, with their readers. Members are in declared
// order, which is also the order of the array form.

#include "records/agent_kind.hpp"
#include "support/json_reader.hpp"
#include "support/single_id_request.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::ipc {

using support::RecordReader;
using support::Tag;
using support::UnknownKeys;

// No fields: any object, and the empty array.
struct EmptyRequest {};
const RecordReader<EmptyRequest>& record_reader(Tag<EmptyRequest>);

// Undeclared keys ignored: the workspace, Git and checkpoint commands.
using WorkspaceIdRequest = support::SingleIdRequest<"WorkspaceIdRequest", "workspaceId", UnknownKeys::ignore>;

using LspWorkspaceRequest = support::SingleIdRequest<"LspWorkspaceRequest", "workspaceId", UnknownKeys::refuse>;

using StartWorkspaceIndexRequest =
    support::SingleIdRequest<"StartWorkspaceIndexRequest", "workspaceId", UnknownKeys::refuse>;

using StopWorkspaceIndexRequest =
    support::SingleIdRequest<"StopWorkspaceIndexRequest", "workspaceId", UnknownKeys::refuse>;

using IdRequest = support::SingleIdRequest<"IdRequest", "id", UnknownKeys::refuse>;

struct BackgroundRequest {
  bool enabled = false;
};
const RecordReader<BackgroundRequest>& record_reader(Tag<BackgroundRequest>);

struct SaveSkillRequest {
  std::optional<std::string> id;
  std::string slug;
  std::string name;
  std::string description;
  std::string skill_markdown;
};
const RecordReader<SaveSkillRequest>& record_reader(Tag<SaveSkillRequest>);

struct SaveBindingsRequest {
  std::string target_kind;
  std::string target_id;
  std::vector<std::string> skill_ids;
  std::vector<std::string> plugin_ids;
};
const RecordReader<SaveBindingsRequest>& record_reader(Tag<SaveBindingsRequest>);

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
const RecordReader<SaveRoutineRequest>& record_reader(Tag<SaveRoutineRequest>);

struct SavePluginRequest {
  std::optional<std::string> id;
  std::string plugin_id;
  std::string name;
  std::string description;
  std::string transport;
  nlohmann::json configuration;  // required key; null is a value
  std::optional<std::string> credential;
  bool connected = false;
  bool enabled = false;
  std::string tool_policy;
};
const RecordReader<SavePluginRequest>& record_reader(Tag<SavePluginRequest>);

}  // namespace brindlemoor::ipc
