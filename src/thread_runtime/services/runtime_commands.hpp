#pragma once
// What the workspace-thread commands tell a thread's runtime.

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "support/threads/channel.hpp"
#include "threads/store/workspace_thread.hpp"

namespace brindlemoor::thread_runtime {

namespace runtime_command {

// Starts one turn. Model and effort come from the thread record when sent;
// a read-only editor action, when present, makes this one turn read-only.
struct SendMessage {
  std::string text;
  std::optional<std::string> effort;
  std::optional<std::string> model;
  std::optional<std::uint8_t> read_only_editor_action;
};
// For the turns started after it; absent model and effort clear them.
struct UpdateSettings {
  std::optional<std::string> effort;
  std::optional<std::string> model;
  std::optional<threads::ThreadPermissionMode> permission_mode;
};
struct Interrupt {};
// The request id and the decision as the user gave them.
struct ResolveApproval {
  std::string request_id;
  std::string decision;
};
// Ends the runtime, then acknowledges; the next message starts a runtime
// that reads the thread's skills and plug-ins again.
struct ReloadCapabilities {
  std::shared_ptr<std::promise<void>> acknowledgement;
};
struct Stop {};

// The names the thread commands know the same two commands by.
using SendTurn = SendMessage;
using StopAndAcknowledge = ReloadCapabilities;

}  // namespace runtime_command

using ThreadRuntimeCommand =
    std::variant<runtime_command::SendMessage, runtime_command::UpdateSettings, runtime_command::Interrupt,
                 runtime_command::ResolveApproval, runtime_command::ReloadCapabilities, runtime_command::Stop>;

using ThreadRuntimeChannel = support::Channel<ThreadRuntimeCommand>;
using ThreadRuntimeSender = ThreadRuntimeChannel::Sender;

}  // namespace brindlemoor::thread_runtime
