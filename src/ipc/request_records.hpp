#pragma once
// The request records shared by many commands and those of the commands that
// run on the window thread, with their readers. Members are in declared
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

struct TextRequest {
  std::string text;
};
const RecordReader<TextRequest>& record_reader(Tag<TextRequest>);

struct ScaleRequest {
  double factor = 0;
};
const RecordReader<ScaleRequest>& record_reader(Tag<ScaleRequest>);

// Undeclared keys ignored: the workspace, Git and checkpoint commands.
using WorkspaceIdRequest = support::SingleIdRequest<"WorkspaceIdRequest", "workspaceId", UnknownKeys::ignore>;

using LspWorkspaceRequest = support::SingleIdRequest<"LspWorkspaceRequest", "workspaceId", UnknownKeys::refuse>;

using StartWorkspaceIndexRequest =
    support::SingleIdRequest<"StartWorkspaceIndexRequest", "workspaceId", UnknownKeys::refuse>;

using StopWorkspaceIndexRequest =
    support::SingleIdRequest<"StopWorkspaceIndexRequest", "workspaceId", UnknownKeys::refuse>;

using IdRequest = support::SingleIdRequest<"IdRequest", "id", UnknownKeys::refuse>;


struct CloseResolutionRequest {
  std::string action;
};
const RecordReader<CloseResolutionRequest>& record_reader(Tag<CloseResolutionRequest>);

struct BackgroundRequest {
  bool enabled = false;
};
const RecordReader<BackgroundRequest>& record_reader(Tag<BackgroundRequest>);

struct CancelWorkspaceSearchRequest {
  std::string workspace_id;
  std::string search_id;
};
const RecordReader<CancelWorkspaceSearchRequest>& record_reader(Tag<CancelWorkspaceSearchRequest>);

struct EditorDraftRequest {
  std::string workspace_id;
  std::string relative_path;
};
const RecordReader<EditorDraftRequest>& record_reader(Tag<EditorDraftRequest>);

struct SaveEditorDraftRequest {
  std::string workspace_id;
  std::string relative_path;
  std::string content;
  std::optional<std::string> base_revision;
  std::optional<std::uint64_t> base_modified_at;
};
const RecordReader<SaveEditorDraftRequest>& record_reader(Tag<SaveEditorDraftRequest>);

// A saved draft file.
struct EditorDraft {
  std::string workspace_id;
  std::string relative_path;
  std::string content;
  std::optional<std::string> base_revision;
  std::optional<std::uint64_t> base_modified_at;
  std::uint64_t updated_at = 0;

  bool operator==(const EditorDraft&) const = default;
};
const RecordReader<EditorDraft>& record_reader(Tag<EditorDraft>);

// Reads a draft file's whole text; failures end with where in the text they lie.
std::expected<EditorDraft, std::string> parse_editor_draft(std::string_view text);

enum class EditorContextAction : std::uint8_t { ask, plan, inline_edit, agent, review };
std::span<const std::string_view> enum_names(Tag<EditorContextAction>);

struct EditorSelection {
  std::uint32_t end_column = 0;
  std::uint32_t end_line = 0;
  std::uint32_t start_column = 0;
  std::uint32_t start_line = 0;
};
const RecordReader<EditorSelection>& record_reader(Tag<EditorSelection>);

struct EditorContextRequest {
  EditorContextAction action = EditorContextAction::ask;
  std::uint64_t base_modified_at = 0;
  std::string base_revision;
  std::string prompt;
  std::string relative_path;
  std::optional<std::string> selected_text;
  std::optional<EditorSelection> selection;
  std::string thread_id;
  std::string workspace_id;
};
const RecordReader<EditorContextRequest>& record_reader(Tag<EditorContextRequest>);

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

struct PluginOAuthRequest {
  std::string id;
  agents::AgentKind agent = agents::AgentKind::Codex;
};
const RecordReader<PluginOAuthRequest>& record_reader(Tag<PluginOAuthRequest>);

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

struct SelectChannelRequest {
  std::string id;
  std::string channel_id;
  std::string tool_policy;
};
const RecordReader<SelectChannelRequest>& record_reader(Tag<SelectChannelRequest>);

}  // namespace brindlemoor::ipc
