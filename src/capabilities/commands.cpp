#include "capabilities/commands.hpp"

#include "capabilities/google/gmail_connection.hpp"
#include "capabilities/google/youtube_channel_choice.hpp"
#include "capabilities/google/youtube_connection.hpp"
#include "capabilities/plugins/plugin_commands.hpp"
#include "capabilities/plugins/remote_plugin_sign_in.hpp"
#include "capabilities/request_records.hpp"
#include "capabilities/routines/background_runner.hpp"
#include "capabilities/skills/skill_commands.hpp"
#include "capabilities/store/snapshot_answer.hpp"
#include "core/application_state.hpp"
#include "ipc/command_binder.hpp"

namespace brindlemoor::capabilities {
namespace {

constexpr std::string_view snapshot_lost = "Capabilities could not be loaded.";
constexpr std::string_view sign_in_lost = "The plugin OAuth connection task stopped unexpectedly.";
constexpr std::string_view gmail_lost = "The Gmail connection task stopped unexpectedly.";
constexpr std::string_view youtube_lost = "The YouTube connection task stopped unexpectedly.";

using core::ApplicationState;

}  // namespace

void register_capabilities_commands(ipc::CommandTable& table) {
  ipc::CommandBinder bind(table, ipc::PlainFailure{std::string(snapshot_lost)});
  bind("phase_twelve_snapshot", [](ApplicationState& state) { return capability_snapshot_answer(state); });
  bind("phase_twelve_save_skill", [](ApplicationState& state, const SaveSkillRequest& request) {
    return answer_after(state, save_skill(*state.database, request));
  });
  bind("phase_twelve_remove_skill", [](ApplicationState& state, const ipc::IdRequest& request) {
    return answer_after(state, remove_skill(*state.database, request));
  });
  bind("phase_twelve_save_plugin", [](ApplicationState& state, const SavePluginRequest& request) {
    return answer_after(state, save_plugin(*state.database, *state.data_dir, request));
  });
  // On the blocking pool: its revocation requests may each take up to a
  // minute, which no other command should wait behind.
  bind("phase_twelve_remove_plugin", [](ApplicationState& state, const ipc::IdRequest& request) {
    return answer_after(state, remove_plugin(*state.database, *state.data_dir, request));
  });
  bind("phase_twelve_select_youtube_channel",
       [](ApplicationState& state, const connectors::SelectChannelRequest& request) {
         return answer_after(state, select_youtube_channel(*state.database, request));
       });
  bind("phase_twelve_set_background_runner", [](ApplicationState& state, const BackgroundRequest& request) {
    return answer_after(state, set_background_runner(state, request.enabled));
  });
  // On the blocking pool: the attempt waits up to five minutes for the browser.
  ipc::CommandBinder bind_sign_in(table, ipc::PlainFailure{std::string(sign_in_lost)});
  bind_sign_in("phase_twelve_connect_remote_plugin_oauth",
               [](ApplicationState& state, const ConnectRemotePluginOAuthRequest& request) {
                 return answer_after(state, connect_remote_plugin_oauth(state, request));
               });
  ipc::CommandBinder bind_gmail(table, ipc::PlainFailure{std::string(gmail_lost)});
  bind_gmail("phase_twelve_connect_gmail", [](ApplicationState& state, const ConnectRequest& request) {
    return answer_after(state, connect_gmail(state, request));
  });
  ipc::CommandBinder bind_youtube(table, ipc::PlainFailure{std::string(youtube_lost)});
  bind_youtube("phase_twelve_connect_youtube", [](ApplicationState& state, const ConnectRequest& request) {
    return answer_after(state, connect_youtube(state, request));
  });
}

}  // namespace brindlemoor::capabilities
