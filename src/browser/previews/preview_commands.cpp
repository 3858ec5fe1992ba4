#include "browser/previews/preview_commands.hpp"

#include "browser/previews/preview_lifecycle.hpp"
#include "browser/previews/preview_operations.hpp"
#include "browser/previews/preview_placement.hpp"
#include "browser/previews/preview_requests.hpp"
#include "browser/common/browser_errors.hpp"
#include "ipc/command_binder.hpp"

namespace brindlemoor::browser {
namespace {

template <class Json>
ipc::CommandOutcome preview_answer(std::expected<Json, std::string> value) {
  if (!value) return std::unexpected<ipc::Failure>(ipc::PlainFailure{std::move(value.error())});
  return ipc::json_text(*value);
}

}  // namespace

void register_preview_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, ipc::PlainFailure{preview_failure_text(BrowserFailure::operation_failed)});

  bind("phase_two_create_preview", [](PreviewState& state, const CreatePreviewRequest& request) {
    return preview_answer(create_preview(state, request));
  });
  bind("phase_two_update_preview", [](PreviewState& state, const UpdatePreviewRequest& request) {
    return preview_answer(update_preview(state, request));
  });
  bind("phase_two_navigate_preview", [](PreviewState& state, const NavigatePreviewRequest& request) {
    return preview_answer(navigate_preview(state, request));
  });
  bind("phase_two_destroy_preview", [](PreviewState& state, const PreviewIdRequest& request) {
    return preview_answer(destroy_preview(state, request.id));
  });
  // Answered in the dispatcher's own call: a copy under the lock, nothing waits.
  bind("phase_two_list_previews",
       [](PreviewState& state) -> ipc::CommandOutcome { return ipc::json_text(list_previews(state)); });
  bind("phase_two_preview_operation", [](PreviewState& state, const PreviewOperationRequest& request) {
    return preview_answer(run_preview_operation_command(state, request));
  });
}

}  // namespace brindlemoor::browser
