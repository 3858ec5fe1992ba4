#include "thread_commands/commands.hpp"

#include "core/application_state.hpp"
#include "files/workspace/workspace_file_json.hpp"
#include "ipc/command_binder.hpp"
#include "thread_commands/thread_preview.hpp"
#include "threads/apply/thread_apply.hpp"
#include "threads/apply/thread_undo.hpp"
#include "threads/store/request_records.hpp"
#include "threads/store/thread_errors.hpp"
#include "threads/store/thread_events.hpp"
#include "threads/store/thread_folders.hpp"
#include "threads/store/thread_placement.hpp"
#include "threads/store/thread_store.hpp"
#include "threads/store/thread_workspace.hpp"
#include "threads/worktree/thread_creation.hpp"
#include "threads/worktree/thread_files.hpp"
#include "threads/worktree/thread_review.hpp"

namespace brindlemoor::thread_commands {

using namespace threads;

namespace {

using core::ApplicationState;
using ipc::CommandOutcome;

CommandOutcome list_threads(const ApplicationState& state, const ListWorkspaceThreadsRequest& request) {
  auto workspace = load_thread_workspace(state, request.workspace_id);
  if (!workspace) return ipc::fail(std::move(workspace.error()));
  if (auto tab = check_thread_tab(workspace->tabs, request.tab_id); !tab) return ipc::fail(std::move(tab.error()));
  auto threads = list_workspace_threads(*state.database, request.workspace_id, request.tab_id);
  if (!threads) return ipc::fail(map_thread_storage_error(threads.error()));
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& thread : *threads) out.push_back(serialize_workspace_thread(thread));
  return ipc::json_text(out);
}

CommandOutcome get_thread(const ApplicationState& state, const GetWorkspaceThreadRequest& request) {
  auto page = load_workspace_thread_page(state, request.thread_id, request.before_sequence, request.limit);
  if (!page) return ipc::fail(std::move(page.error()));
  return ipc::json_text(serialize_workspace_thread_page(*page));
}

CommandOutcome reply_thread_file(std::expected<files::FileContentResponse, ipc::CommandError> file) {
  if (!file) return ipc::fail(std::move(file.error()));
  return ipc::json_text(files::to_json(*file));
}

CommandOutcome reply_thread_folder_list(FolderListResult folders) {
  if (!folders) return ipc::fail(std::move(folders.error()));
  return ipc::json_text(serialize_thread_folders(*folders));
}

// The answer of a synchronous command that ends with the thread as stored.
CommandOutcome respond_with_workspace_thread(std::expected<WorkspaceThread, ipc::CommandError> thread) {
  if (!thread) return ipc::fail(std::move(thread.error()));
  return ipc::json_text(serialize_workspace_thread(*thread));
}

}  // namespace

void register_threads_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, errors::runtime_failed());
  bind("phase_eleven_list_workspace_threads", [](ApplicationState& state, const ListWorkspaceThreadsRequest& request) {
    return list_threads(state, request);
  });
  bind("phase_eleven_get_workspace_thread",
       [](ApplicationState& state, const GetWorkspaceThreadRequest& request) { return get_thread(state, request); });
  bind("phase_eleven_create_workspace_thread",
       [](ApplicationState& state, const CreateWorkspaceThreadRequest& request) -> CommandOutcome {
         auto page = create_workspace_thread(state, request);
         if (!page) return ipc::fail(std::move(page.error()));
         return ipc::json_text(serialize_workspace_thread_page(*page));
       });
  bind("phase_eleven_read_workspace_thread_file",
       [](ApplicationState& state, const WorkspaceThreadFileRequest& request) {
         return reply_thread_file(read_workspace_thread_file(state, request));
       });
  bind("phase_eleven_write_workspace_thread_file",
       [](ApplicationState& state, const WriteWorkspaceThreadFileRequest& request) {
         return reply_thread_file(write_workspace_thread_file(state, request));
       });
  bind("phase_eleven_review_workspace_thread",
       [](ApplicationState& state, const WorkspaceThreadIdRequest& request) -> CommandOutcome {
         auto review = review_workspace_thread(state, request.id);
         if (!review) return ipc::fail(std::move(review.error()));
         return ipc::json_text(runs::serialize_run_review(*review));
       });
  bind("phase_eleven_apply_workspace_thread",
       [](ApplicationState& state, const ApplyWorkspaceThreadRequest& request) -> CommandOutcome {
         auto applied = apply_workspace_thread(state, request);
         if (!applied) return ipc::fail(std::move(applied.error()));
         return ipc::JsonText{serialize_thread_apply_result(*applied)};
       });
  bind("phase_eleven_undo_workspace_thread_apply",
       [](ApplicationState& state, const UndoWorkspaceThreadApplyRequest& request) -> CommandOutcome {
         auto undone = undo_workspace_thread_apply(state, request);
         if (!undone) return ipc::fail(std::move(undone.error()));
         return ipc::JsonText{serialize_thread_undo_result(*undone)};
       });
  bind("phase_eleven_list_workspace_thread_folders",
       [](ApplicationState& state, const threads::StrictWorkspaceIdRequest& request) {
         return reply_thread_folder_list(list_thread_folders(state, request));
       });
  bind("phase_eleven_save_workspace_thread_folder",
       [](ApplicationState& state, const threads::SaveWorkspaceThreadFolderRequest& request) {
         return reply_thread_folder_list(save_thread_folder(state, request));
       });
  bind("phase_eleven_rename_workspace_thread",
       [](ApplicationState& state, const threads::RenameWorkspaceThreadRequest& request) {
         return respond_with_workspace_thread(rename_workspace_thread(state, request));
       });
  bind("phase_eleven_move_workspace_thread",
       [](ApplicationState& state, const threads::MoveWorkspaceThreadRequest& request) {
         return respond_with_workspace_thread(move_workspace_thread(state, request));
       });
  bind("phase_eleven_remove_workspace_thread_folder",
       [](ApplicationState& state, const threads::FolderIdRequest& request) {
         return reply_thread_folder_list(remove_thread_folder(state, request));
       });

  ipc::CommandBinder bind_preview(table, errors::preview_failed());
  bind_preview("phase_eleven_start_workspace_thread_preview",
               [](ApplicationState& state, browser::BrowserBroker& broker,
                  const StartWorkspaceThreadPreviewRequest& request) -> CommandOutcome {
                 return ipc::json_answer(start_workspace_thread_preview(state, broker, request));
               });
  bind_preview("phase_eleven_stop_workspace_thread_preview",
               [](ApplicationState& state, browser::BrowserBroker& broker,
                  const StopWorkspaceThreadPreviewRequest& request) -> CommandOutcome {
                 auto stopped = stop_workspace_thread_preview(state, broker, request.thread_id);
                 if (!stopped) return ipc::fail(std::move(stopped.error()));
                 return ipc::JsonText{"null"};
               });
}

}  // namespace brindlemoor::thread_commands
