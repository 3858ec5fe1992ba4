#include "ipc/request_records.hpp"

#include "support/json_text.hpp"

#include <array>

namespace brindlemoor::ipc {

using support::field;
using support::trailing_field;
using support::UnknownKeys;

namespace {

// The records that hold one text under `key`; only name, key and the rule
// for undeclared keys set them apart.
template <class R>
RecordReader<R> single_text(std::string_view name, std::string_view key, std::string R::*member, UnknownKeys unknown) {
  return RecordReader<R>(name, unknown, {field(key, member)});
}

}  // namespace

const RecordReader<EmptyRequest>& record_reader(Tag<EmptyRequest>) {
  static const RecordReader<EmptyRequest> reader("EmptyRequest", UnknownKeys::ignore, {});
  return reader;
}

const RecordReader<TextRequest>& record_reader(Tag<TextRequest>) {
  static const auto reader = single_text("TextRequest", "text", &TextRequest::text, UnknownKeys::ignore);
  return reader;
}

const RecordReader<ScaleRequest>& record_reader(Tag<ScaleRequest>) {
  static const RecordReader<ScaleRequest> reader("ScaleRequest", UnknownKeys::ignore,
                                                 {field("factor", &ScaleRequest::factor)});
  return reader;
}

const RecordReader<CloseResolutionRequest>& record_reader(Tag<CloseResolutionRequest>) {
  static const auto reader =
      single_text("CloseResolutionRequest", "action", &CloseResolutionRequest::action, UnknownKeys::refuse);
  return reader;
}

const RecordReader<BackgroundRequest>& record_reader(Tag<BackgroundRequest>) {
  static const RecordReader<BackgroundRequest> reader("BackgroundRequest", UnknownKeys::refuse,
                                                      {field("enabled", &BackgroundRequest::enabled)});
  return reader;
}

const RecordReader<CancelWorkspaceSearchRequest>& record_reader(Tag<CancelWorkspaceSearchRequest>) {
  using R = CancelWorkspaceSearchRequest;
  static const RecordReader<R> reader("CancelWorkspaceSearchRequest", UnknownKeys::ignore,
                                      {field("workspaceId", &R::workspace_id), field("searchId", &R::search_id)});
  return reader;
}

const RecordReader<EditorDraftRequest>& record_reader(Tag<EditorDraftRequest>) {
  using R = EditorDraftRequest;
  static const RecordReader<R> reader(
      "EditorDraftRequest", UnknownKeys::ignore,
      {field("workspaceId", &R::workspace_id), field("relativePath", &R::relative_path)});
  return reader;
}

const RecordReader<SaveEditorDraftRequest>& record_reader(Tag<SaveEditorDraftRequest>) {
  using R = SaveEditorDraftRequest;
  static const RecordReader<R> reader(
      "SaveEditorDraftRequest", UnknownKeys::ignore,
      {field("workspaceId", &R::workspace_id), field("relativePath", &R::relative_path), field("content", &R::content),
       trailing_field("baseRevision", &R::base_revision), trailing_field("baseModifiedAt", &R::base_modified_at)});
  return reader;
}

const RecordReader<EditorDraft>& record_reader(Tag<EditorDraft>) {
  using R = EditorDraft;
  static const RecordReader<R> reader(
      "EditorDraft", UnknownKeys::refuse,
      {field("workspaceId", &R::workspace_id), field("relativePath", &R::relative_path), field("content", &R::content),
       field("baseRevision", &R::base_revision), field("baseModifiedAt", &R::base_modified_at),
       field("updatedAt", &R::updated_at)});
  return reader;
}

std::expected<EditorDraft, std::string> parse_editor_draft(std::string_view text) {
  auto document = support::parse_json_document(text, support::DuplicateKeys::refuse);
  if (!document) return std::unexpected(document.error().text());
  auto draft = record_reader(Tag<EditorDraft>{}).read(document->value);
  if (!draft) {
    // A fault in a member lies where its key or value ends; any other at the end of the value.
    const auto& failure = draft.error();
    auto it = document->members.find(failure.member);
    const auto at = it == document->members.end() ? document->end
                    : failure.at_key              ? it->second.key_end
                                                  : it->second.value_end;
    return std::unexpected(support::JsonTextError{std::move(draft.error().text), at}.text());
  }
  return std::move(*draft);
}

std::span<const std::string_view> enum_names(Tag<EditorContextAction>) {
  static constexpr std::array<std::string_view, 5> names{"ask", "plan", "inline-edit", "agent", "review"};
  return names;
}

const RecordReader<EditorSelection>& record_reader(Tag<EditorSelection>) {
  using R = EditorSelection;
  static const RecordReader<R> reader("EditorSelection", UnknownKeys::ignore,
                                      {field("endColumn", &R::end_column), field("endLine", &R::end_line),
                                       field("startColumn", &R::start_column), field("startLine", &R::start_line)});
  return reader;
}

const RecordReader<EditorContextRequest>& record_reader(Tag<EditorContextRequest>) {
  using R = EditorContextRequest;
  static const RecordReader<R> reader(
      "EditorContextRequest", UnknownKeys::refuse,
      {field("action", &R::action), field("baseModifiedAt", &R::base_modified_at),
       field("baseRevision", &R::base_revision), field("prompt", &R::prompt), field("relativePath", &R::relative_path),
       trailing_field("selectedText", &R::selected_text), trailing_field("selection", &R::selection),
       field("threadId", &R::thread_id), field("workspaceId", &R::workspace_id)});
  return reader;
}

const RecordReader<SaveSkillRequest>& record_reader(Tag<SaveSkillRequest>) {
  using R = SaveSkillRequest;
  static const RecordReader<R> reader(
      "SaveSkillRequest", UnknownKeys::refuse,
      {field("id", &R::id), field("slug", &R::slug), field("name", &R::name), field("description", &R::description),
       field("skillMarkdown", &R::skill_markdown)});
  return reader;
}

const RecordReader<SaveBindingsRequest>& record_reader(Tag<SaveBindingsRequest>) {
  using R = SaveBindingsRequest;
  static const RecordReader<R> reader("SaveBindingsRequest", UnknownKeys::refuse,
                                      {field("targetKind", &R::target_kind), field("targetId", &R::target_id),
                                       field("skillIds", &R::skill_ids), field("pluginIds", &R::plugin_ids)});
  return reader;
}

const RecordReader<SaveRoutineRequest>& record_reader(Tag<SaveRoutineRequest>) {
  using R = SaveRoutineRequest;
  static const RecordReader<R> reader(
      "SaveRoutineRequest", UnknownKeys::refuse,
      {field("id", &R::id), field("name", &R::name), field("prompt", &R::prompt),
       field("workspaceId", &R::workspace_id), field("agent", &R::agent), field("model", &R::model),
       field("effort", &R::effort), field("executionMode", &R::execution_mode),
       field("threadFolderId", &R::thread_folder_id), field("scheduleKind", &R::schedule_kind),
       field("scheduleValue", &R::schedule_value), field("timezone", &R::timezone),
       field("permissionMode", &R::permission_mode), field("overlapPolicy", &R::overlap_policy),
       field("catchupPolicy", &R::catchup_policy), field("enabled", &R::enabled), field("skillIds", &R::skill_ids),
       field("pluginIds", &R::plugin_ids)});
  return reader;
}

const RecordReader<PluginOAuthRequest>& record_reader(Tag<PluginOAuthRequest>) {
  using R = PluginOAuthRequest;
  static const RecordReader<R> reader("PluginOAuthRequest", UnknownKeys::refuse,
                                      {field("id", &R::id), field("agent", &R::agent)});
  return reader;
}

const RecordReader<SavePluginRequest>& record_reader(Tag<SavePluginRequest>) {
  using R = SavePluginRequest;
  static const RecordReader<R> reader(
      "SavePluginRequest", UnknownKeys::refuse,
      {field("id", &R::id), field("pluginId", &R::plugin_id), field("name", &R::name),
       field("description", &R::description), field("transport", &R::transport),
       field("configuration", &R::configuration), field("credential", &R::credential),
       field("connected", &R::connected), field("enabled", &R::enabled), field("toolPolicy", &R::tool_policy)});
  return reader;
}

const RecordReader<SelectChannelRequest>& record_reader(Tag<SelectChannelRequest>) {
  using R = SelectChannelRequest;
  static const RecordReader<R> reader(
      "SelectChannelRequest", UnknownKeys::refuse,
      {field("id", &R::id), field("channelId", &R::channel_id), field("toolPolicy", &R::tool_policy)});
  return reader;
}

}  // namespace brindlemoor::ipc
