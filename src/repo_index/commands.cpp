#include "repo_index/commands.hpp"

#include "ipc/command_binder.hpp"
#include "repo_index/index_query.hpp"
#include "repo_index/index_registry.hpp"
#include "repo_index/request_records.hpp"

namespace brindlemoor::repo_index {
namespace {

using nlohmann::ordered_json;

template <class T>
ipc::CommandOutcome answer(IndexAnswer<T> value) {
  if (!value) return std::unexpected<ipc::Failure>(ipc::PlainFailure{std::move(value.error())});
  if constexpr (std::is_void_v<T>) {
    return ipc::json_text(ordered_json(true));
  } else {
    return ipc::json_text(ordered_json(*value));
  }
}

}  // namespace

void register_repository_index_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind_start(table, ipc::PlainFailure{"repository index start failed"});
  bind_start("phase_five_start_workspace_index",
             [](core::ApplicationState& state, const StartWorkspaceIndexRequest& request) {
               return answer(start_repository_index(state, request.id));
             });
  ipc::CommandBinder bind_poll(table, ipc::PlainFailure{"repository index poll failed"});
  bind_poll("phase_five_poll_workspace_index",
            [](core::ApplicationState& state, const PollWorkspaceIndexRequest& request) {
              return answer(poll_repository_index(state, request.workspace_id, request.page_size));
            });
  ipc::CommandBinder bind_stop(table, ipc::PlainFailure{"repository index stop failed"});
  bind_stop("phase_five_stop_workspace_index",
            [](core::ApplicationState& state, const StopWorkspaceIndexRequest& request) {
              return answer(stop_repository_index(state, request.id));
            });
  ipc::CommandBinder bind_invalidate(table, ipc::PlainFailure{"repository index invalidation failed"});
  bind_invalidate("phase_five_invalidate_workspace_index",
                  [](core::ApplicationState& state, const InvalidateWorkspaceIndexRequest& request) {
                    return answer(invalidate_repository_index(state, request.workspace_id, request.relative_path,
                                                              request.rescan.value_or(false)));
                  });
  ipc::CommandBinder bind_query(table, ipc::PlainFailure{"repository index query failed"});
  bind_query("phase_five_query_workspace_index",
             [](core::ApplicationState& state, const QueryWorkspaceIndexRequest& request) {
               return answer(query_repository_index(state, request.workspace_id, request.query, request.limit));
             });
}

}  // namespace brindlemoor::repo_index
