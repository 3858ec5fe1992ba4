// Feeds arbitrary bytes through the strict JSON reader, every request record
// reader, the draft-file reader and the dispatch of argument payloads.

#include "app/request_records.hpp"
#include "capabilities/request_records.hpp"
#include "comments/editor_context_request.hpp"
#include "connectors/common/request_records.hpp"
#include "files/request_records.hpp"
#include "files/search/search_sessions.hpp"
#include "ipc/command_binder.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/request_records.hpp"
#include "routines/request_records.hpp"
#include "support/json/json_text.hpp"
#include "terminals/commands.hpp"
#include "threads/store/request_records.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using namespace brindlemoor;
using ipc::Tag;

template <class... R>
void read_all(const nlohmann::json& value) {
  (static_cast<void>(record_reader(Tag<R>{}).read(value)), ...);
}

struct FakeState {
  static constexpr std::string_view managed_name = "ApplicationState";
};

// Only commands that run inside the dispatch, so that each input is done when it returns.
const ipc::CommandTable& table() {
  static const ipc::CommandTable bound = [] {
    ipc::CommandTable t;
    ipc::CommandBinder bind(t, {"INTERNAL", "The desktop operation could not be completed."});
    bind("phase_one_diagnostic", [](const std::string& probe, const std::string& renderer) -> ipc::CommandOutcome {
      return ipc::json_text(nlohmann::ordered_json{{"probeId", probe}, {"renderer", renderer}});
    });
    bind("phase_three_set_ui_scale", [](const ipc::CallingWindow&, const app::ScaleRequest& r) -> ipc::CommandOutcome {
      return ipc::json_text(nlohmann::json(r.factor));
    });
    bind("phase_five_save_editor_draft", [](FakeState&, const files::SaveEditorDraftRequest& r) -> ipc::CommandOutcome {
      return ipc::json_text(nlohmann::json{r.content, r.base_revision.value_or("")});
    });
    return t;
  }();
  return bound;
}

ipc::AppHandle& app() {
  static support::Runtime runtime(1);
  static ipc::AppHandle handle(runtime);
  static const bool managed = (handle.managed().manage(std::make_shared<FakeState>()), true);
  static_cast<void>(managed);
  return handle;
}

void dispatch(std::string_view command, const nlohmann::json& arguments) {
  ipc::Invocation invocation;
  invocation.command = std::string(command);
  invocation.arguments = arguments;
  invocation.app = &app();
  std::string answer;
  invocation.respond = ipc::Responder([&answer](ipc::Answer a) { answer = std::move(a.json); });
  ipc::dispatch_command(table(), std::move(invocation));
  // Every answer must itself be JSON the front end can read.
  if (!answer.empty() && !nlohmann::json::accept(answer)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static_cast<void>(files::parse_editor_draft(text));
  auto document = support::parse_json_document(text, support::DuplicateKeys::keep_last);
  if (!document) return 0;
  const auto& value = document->value;
  read_all<ipc::EmptyRequest, app::TextRequest, app::ScaleRequest, ipc::WorkspaceIdRequest,
           threads::StrictWorkspaceIdRequest, ipc::IdRequest, capabilities::BackgroundRequest,
           files::CancelWorkspaceSearchRequest, files::SaveEditorDraftRequest, files::EditorDraft,
           terminals::TerminalResizeRequest, threads::SaveWorkspaceThreadFolderRequest,
           threads::MoveWorkspaceThreadRequest, comments::EditorContextRequest, capabilities::SaveSkillRequest,
           capabilities::SaveBindingsRequest, routines::SaveRoutineRequest, connectors::PluginOAuthRequest,
           capabilities::SavePluginRequest, connectors::SelectChannelRequest>(value);
  for (std::string_view command :
       {"phase_one_diagnostic", "phase_three_set_ui_scale", "phase_five_save_editor_draft"}) {
    dispatch(command, value);
    dispatch(command, nlohmann::json{{"request", value}, {"probeId", value}, {"renderer", "r"}});
  }
  ipc::Invocation lists;
  lists.command = "phase_voice_window";
  lists.arguments = value;
  static_cast<void>(ipc::detail::read_list_argument(lists, "keys"));
  return 0;
}
