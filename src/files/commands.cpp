#include "files/commands.hpp"

#include "core/application_state.hpp"
#include "files/request_records.hpp"
#include "files/search/search_sessions.hpp"
#include "files/search/workspace_search.hpp"
#include "files/watch/watcher.hpp"
#include "files/workspace/editor_drafts.hpp"
#include "files/workspace/file_revision.hpp"
#include "files/workspace/request_workspace_root.hpp"
#include "files/workspace/workspace_file_json.hpp"
#include "files/workspace/workspace_reading.hpp"
#include "files/workspace/workspace_writing.hpp"
#include "ipc/command_binder.hpp"
#include "support/json/single_id_request.hpp"
#include "workspaces/records/workspace_errors.hpp"
#include "workspaces/records/workspace_lookups.hpp"

#include <chrono>
#include <cmath>
#include <limits>

namespace brindlemoor::files {
namespace {

using core::ApplicationState;
using ipc::CommandOutcome;

std::unexpected<ipc::Failure> plain(std::string text) {
  return std::unexpected<ipc::Failure>(ipc::PlainFailure{std::move(text)});
}

template <class T>
CommandOutcome answer(const std::expected<T, WorkspaceFileError>& result) {
  if (!result) return ipc::fail(result.error());
  return ipc::json_text(to_json(*result));
}

// A command body that runs `operation` on the request's path inside the
// visible workspace's folder.
template <class Operation>
auto on_workspace_path(Operation operation) {
  return [operation](ApplicationState& state, const WorkspacePathRequest& request) -> CommandOutcome {
    auto root = resolve_request_workspace_root(state, request.workspace_id);
    if (!root) return ipc::fail(std::move(root.error()));
    return answer(operation(*root, request.relative_path));
  };
}

// Halves round away from zero; beyond the range saturates.
std::uint64_t rounded_millis(double value) {
  const double rounded = std::round(value);
  if (rounded >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rounded);
}

std::uint64_t now_millis() {
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
}

CommandOutcome write_file(ApplicationState& state, const WorkspaceWriteRequest& request) {
  const double modified_at = request.expected_modified_at;
  if (!std::isfinite(modified_at) || modified_at < 0 ||
      (request.expected_revision && !is_revision_text(*request.expected_revision))) {
    return ipc::fail(workspaces::errors::desktop_request_invalid());
  }
  auto root = resolve_request_workspace_root(state, request.workspace_id);
  if (!root) return ipc::fail(std::move(root.error()));
  return answer(write_workspace_file_checked(
      *root, {request.relative_path, request.content, rounded_millis(modified_at), request.expected_revision}));
}

// The draft commands share their first steps: the workspace must be visible
// and the path normalised, each with its own text.
std::expected<const EditorDraftStore*, std::string> draft_store_for(const ApplicationState& state,
                                                                    std::string_view workspace_id,
                                                                    std::string_view relative_path) {
  if (auto folder = workspaces::workspace_path_for_editor(state, workspace_id); !folder) {
    return std::unexpected(std::move(folder.error()));
  }
  if (auto path = normalize_draft_relative_path(relative_path); !path) return std::unexpected(std::move(path.error()));
  if (!state.drafts) return std::unexpected(std::string("draft store is unavailable"));
  return state.drafts.get();
}

CommandOutcome save_draft(ApplicationState& state, const SaveEditorDraftRequest& request) {
  auto store = draft_store_for(state, request.workspace_id, request.relative_path);
  if (!store) return plain(std::move(store.error()));
  const EditorDraft draft{request.workspace_id,  request.relative_path,    request.content,
                          request.base_revision, request.base_modified_at, now_millis()};
  auto stored = (*store)->save(draft);
  if (!stored) return plain(std::move(stored.error()));
  return ipc::JsonText{std::move(*stored)};
}

CommandOutcome load_draft(ApplicationState& state, const EditorDraftRequest& request) {
  auto store = draft_store_for(state, request.workspace_id, request.relative_path);
  if (!store) return plain(std::move(store.error()));
  auto draft = (*store)->load(request.workspace_id, request.relative_path);
  if (!draft) return plain(std::move(draft.error()));
  if (!*draft) return ipc::JsonText{"null"};
  auto encoded = encode_editor_draft(**draft);
  if (!encoded) return plain(std::move(encoded.error()));
  return ipc::JsonText{std::move(*encoded)};
}

CommandOutcome delete_draft(ApplicationState& state, const EditorDraftRequest& request) {
  auto store = draft_store_for(state, request.workspace_id, request.relative_path);
  if (!store) return plain(std::move(store.error()));
  auto removed = (*store)->remove(request.workspace_id, request.relative_path);
  if (!removed) return plain(std::move(removed.error()));
  return ipc::JsonText{*removed ? "true" : "false"};
}

// Background search answers: a value, or its failure as a plain text. A body
// that throws is the failed task, answered with the command's own text.
template <class Body>
CommandOutcome plain_outcome(std::string_view failed, Body body) {
  try {
    return body();
  } catch (...) {
    return plain(std::string(failed));
  }
}

CommandOutcome start_search(ApplicationState& state, const StartWorkspaceSearchRequest& request) {
  return plain_outcome("workspace search start failed", [&]() -> CommandOutcome {
    auto id = start_workspace_search(state, request);
    if (!id) return plain(std::move(id.error()));
    using StartedSearch = support::SingleIdRequest<"WorkspaceSearchStarted", "searchId", support::UnknownKeys::ignore>;
    return ipc::json_text(support::write_record<nlohmann::ordered_json>(StartedSearch{std::move(*id)}));
  });
}

CommandOutcome poll_search(ApplicationState& state, const PollWorkspaceSearchRequest& request) {
  return plain_outcome("workspace search poll failed", [&]() -> CommandOutcome {
    auto page = poll_workspace_search(state, request);
    if (!page) return plain(std::move(page.error()));
    return ipc::json_text(to_json(*page));
  });
}

CommandOutcome cancel_search(ApplicationState& state, const CancelWorkspaceSearchRequest& request) {
  auto cancelled = cancel_workspace_search(state, request);
  if (!cancelled) return plain(std::move(cancelled.error()));
  return ipc::JsonText{*cancelled ? "true" : "false"};
}

CommandOutcome start_watcher(ApplicationState& state, const StartWorkspaceWatcherRequest& request) {
  return plain_outcome("workspace watcher start failed", [&]() -> CommandOutcome {
    auto started = start_workspace_watcher(state, request);
    if (!started) return plain(std::move(started.error()));
    return ipc::json_text(to_json(*started));
  });
}

CommandOutcome poll_watcher(ApplicationState& state, const PollWorkspaceWatcherRequest& request) {
  return plain_outcome("workspace watcher poll failed", [&]() -> CommandOutcome {
    auto changes = poll_workspace_watcher(state, request);
    if (!changes) return plain(std::move(changes.error()));
    return ipc::json_text(to_json(*changes));
  });
}

CommandOutcome stop_watcher(ApplicationState& state, const StopWorkspaceWatcherRequest& request) {
  return plain_outcome("workspace watcher stop failed", [&]() -> CommandOutcome {
    return ipc::JsonText{stop_workspace_watcher(state, request) ? "true" : "false"};
  });
}

}  // namespace

void register_files_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, workspaces::errors::desktop_operation_failed());
  bind("phase_five_read_workspace_file", on_workspace_path(read_workspace_file));
  bind("phase_five_stat_workspace_file", on_workspace_path(stat_workspace_file));
  bind("phase_five_list_workspace_directory", on_workspace_path(list_workspace_directory));
  bind("phase_five_write_workspace_file", write_file);
  bind("phase_five_save_editor_draft", save_draft);
  bind("phase_five_load_editor_draft", load_draft);
  bind("phase_five_delete_editor_draft", delete_draft);
  bind("phase_five_search_workspace_files", [](ApplicationState& state, const SearchWorkspaceRequest& request) {
    auto matches = search_workspace_files(state, request);
    if (!matches) return CommandOutcome(ipc::fail(std::move(matches.error())));
    return CommandOutcome(ipc::json_text(to_json(*matches)));
  });
  bind("phase_five_start_workspace_search", start_search);
  bind("phase_five_poll_workspace_search", poll_search);
  bind("phase_five_cancel_workspace_search", cancel_search);
  bind("phase_five_start_workspace_watcher", start_watcher);
  bind("phase_five_poll_workspace_watcher", poll_watcher);
  bind("phase_five_stop_workspace_watcher", stop_watcher);
}

}  // namespace brindlemoor::files
