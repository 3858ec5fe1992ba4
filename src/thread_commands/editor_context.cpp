#include "thread_commands/editor_context.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "agents/manifest/agent_manifest.hpp"
#include "comments/editor_context_message.hpp"
#include "comments/editor_context_request.hpp"
#include "files/workspace/workspace_paths.hpp"
#include "support/random/uuid.hpp"
#include "support/text/utf8.hpp"
#include "thread_commands/thread_messages.hpp"
#include "threads/store/thread_errors.hpp"
#include "threads/store/thread_workspace.hpp"

namespace brindlemoor::thread_commands {

namespace {

namespace errors = threads::errors;
using comments::EditorContextAction;

constexpr std::size_t max_editor_path_bytes = 4096;
constexpr std::size_t editor_revision_length = 64;
constexpr std::uint32_t max_editor_position = 1'000'000;

std::unexpected<ipc::CommandError> refuse_editor_action(ipc::CommandError error) {
  return std::unexpected(std::move(error));
}

bool is_read_only_action(EditorContextAction action) {
  return action == EditorContextAction::ask || action == EditorContextAction::plan ||
         action == EditorContextAction::review;
}

// The agents whose programs can run a turn that changes no files.
bool has_read_only_turns_mode(agents::AgentKind kind) {
  return agents::agent_adapter_manifest_entry(kind).launch.read_only_turns;
}

bool is_editor_path(std::string_view path) {
  return !support::trim_white_space(path).empty() && path.size() <= max_editor_path_bytes &&
         path.find('\0') == std::string_view::npos;
}

// Lower-case only: the revision is compared byte for byte with the reader's.
bool is_editor_revision(std::string_view revision) {
  return revision.size() == editor_revision_length &&
         std::ranges::all_of(revision, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool request_is_well_formed(const comments::EditorContextRequest& request) {
  return threads::valid_record_id_text(request.workspace_id) && support::parse_uuid(request.thread_id) &&
         is_editor_path(request.relative_path) && is_editor_revision(request.base_revision) &&
         !validate_editor_selection(request.selection);
}

// Stored with the user's message; neither the prompt nor the selected text.
struct StoredEditorContext {
  comments::EditorContextAction action = comments::EditorContextAction::ask;
  std::string relative_path;
  std::optional<comments::EditorSelection> selection;
};

const support::RecordReader<StoredEditorContext>& record_reader(support::Tag<StoredEditorContext>) {
  using R = StoredEditorContext;
  using support::field;
  static const support::RecordReader<R> reader(
      "StoredEditorContext", support::UnknownKeys::ignore,
      {field("action", &R::action), field("relativePath", &R::relative_path), field("selection", &R::selection)});
  return reader;
}

struct EditorContextPayload {
  StoredEditorContext editor_context;
};

const support::RecordReader<EditorContextPayload>& record_reader(support::Tag<EditorContextPayload>) {
  static const support::RecordReader<EditorContextPayload> reader(
      "EditorContextPayload", support::UnknownKeys::ignore,
      {support::field("editorContext", &EditorContextPayload::editor_context)});
  return reader;
}

nlohmann::json editor_context_payload(const comments::EditorContextRequest& request) {
  return support::write_record<nlohmann::json>(EditorContextPayload{.editor_context = {
                                                                        .action = request.action,
                                                                        .relative_path = request.relative_path,
                                                                        .selection = request.selection,
                                                                    }});
}

struct EditorContextAnswer {
  comments::EditorContextAction action = comments::EditorContextAction::ask;
  std::uint64_t base_modified_at = 0;
  std::string base_revision;
  std::string effective_policy;
  std::string relative_path;
  std::optional<comments::EditorSelection> selection;
  std::string thread_id;
  std::string workspace_id;
};

const support::RecordReader<EditorContextAnswer>& record_reader(support::Tag<EditorContextAnswer>) {
  using R = EditorContextAnswer;
  using support::field;
  static const support::RecordReader<R> reader(
      "EditorContextAnswer", support::UnknownKeys::ignore,
      {field("action", &R::action), field("baseModifiedAt", &R::base_modified_at),
       field("baseRevision", &R::base_revision), field("effectivePolicy", &R::effective_policy),
       field("relativePath", &R::relative_path), field("selection", &R::selection), field("threadId", &R::thread_id),
       field("workspaceId", &R::workspace_id)});
  return reader;
}

nlohmann::ordered_json editor_context_response(const comments::EditorContextRequest& request,
                                               std::string_view relative_path) {
  return support::write_record<nlohmann::ordered_json>(EditorContextAnswer{
      .action = request.action,
      .base_modified_at = request.base_modified_at,
      .base_revision = request.base_revision,
      .effective_policy = is_read_only_action(request.action) ? "read-only" : "workspace-write",
      .relative_path = std::string(relative_path),
      .selection = request.selection,
      .thread_id = request.thread_id,
      .workspace_id = request.workspace_id,
  });
}

}  // namespace

bool validate_editor_selection(const std::optional<comments::EditorSelection>& selection) {
  if (!selection) return false;
  const auto in_range = [](std::uint32_t value) { return value >= 1 && value <= max_editor_position; };
  const auto& s = *selection;
  if (!in_range(s.start_line) || !in_range(s.start_column) || !in_range(s.end_line) || !in_range(s.end_column)) {
    return true;
  }
  const bool ordered = s.start_line < s.end_line || (s.start_line == s.end_line && s.start_column <= s.end_column);
  return !ordered;
}

std::expected<void, ipc::CommandError> check_editor_context_fresh(const comments::EditorContextRequest& request,
                                                                  std::string_view thread_workspace_id,
                                                                  const files::FileContentResponse& file) {
  if (thread_workspace_id != request.workspace_id) return refuse_editor_action(errors::not_found());
  if (file.revision != request.base_revision || file.modified_at != request.base_modified_at) {
    return refuse_editor_action(errors::editor_context_stale());
  }
  return {};
}

std::expected<void, ipc::CommandError> check_file_in_thread_snapshot(std::string_view worktree_path,
                                                                     std::string_view relative_path) {
  auto root = files::resolve_workspace_root(std::filesystem::path(worktree_path));
  if (!root) return refuse_editor_action(errors::file_missing());
  auto stat = files::stat_workspace_file(*root, relative_path);
  if (!stat || !stat->exists) return refuse_editor_action(errors::file_missing());
  return {};
}

std::expected<nlohmann::ordered_json, ipc::CommandError> send_workspace_thread_editor_context(
    const core::ApplicationState& state, thread_runtime::ThreadServices& services,
    const comments::EditorContextRequest& request) {
  if (!request_is_well_formed(request)) return refuse_editor_action(errors::invalid_argument());
  auto thread = threads::load_requested_thread(state, request.thread_id);
  if (!thread) return refuse_editor_action(std::move(thread.error()));
  const bool read_only = is_read_only_action(request.action);
  if (read_only && !has_read_only_turns_mode(thread->provider))
    return refuse_editor_action(errors::editor_read_only_unsupported());

  auto workspace = threads::load_thread_workspace(state, request.workspace_id);
  if (!workspace) return refuse_editor_action(std::move(workspace.error()));
  auto root = files::resolve_workspace_root(std::filesystem::path(workspace->path));
  if (!root) return refuse_editor_action(errors::file_failed());
  auto file = files::read_workspace_file(*root, request.relative_path);
  if (!file) return refuse_editor_action(errors::file_failed());
  if (auto fresh = check_editor_context_fresh(request, thread->workspace_id, *file); !fresh) {
    return refuse_editor_action(std::move(fresh.error()));
  }
  if (auto in_snapshot = check_file_in_thread_snapshot(thread->worktree_path, request.relative_path); !in_snapshot) {
    return refuse_editor_action(std::move(in_snapshot.error()));
  }

  auto message = comments::compose_editor_context_message(request);
  if (!message) return refuse_editor_action(errors::invalid_argument());
  ThreadMessageOptions options;
  if (read_only) options.read_only_action = static_cast<std::uint8_t>(request.action);
  options.display_text = request.prompt;
  auto sent = send_workspace_thread_message(state, services, {std::move(*message), request.thread_id}, options,
                                            editor_context_payload(request));
  if (!sent) return refuse_editor_action(std::move(sent.error()));
  return editor_context_response(request, file->relative_path);
}

}  // namespace brindlemoor::thread_commands
