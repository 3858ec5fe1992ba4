#include "capabilities/routines/background_runner.hpp"

#include "capabilities/store/storage_messages.hpp"
#include "platform/autostart.hpp"
#include "platform/process/own_executable.hpp"
#include "storage/tables/runtime_meta.hpp"

namespace brindlemoor::capabilities {
namespace {

bool register_start_at_login() {
  const auto executable = platform::own_executable_path();
  return executable && platform::enable_start_at_login(*executable, {"--background"}).has_value();
}

bool unregister_start_at_login() { return platform::disable_start_at_login().has_value(); }

}  // namespace

std::expected<void, std::string> set_background_runner(core::ApplicationState& state, bool enabled) {
  if (enabled ? !register_start_at_login() : !unregister_start_at_login()) {
    return std::unexpected(std::string(enabled ? startup_add_failed : startup_remove_failed));
  }
  auto stored = storage_result_to_message(storage::write_runtime_meta(
      *state.database, storage::meta_keys::background_runner_enabled, enabled ? "true" : "false"));
  if (!stored) {
    // Whether the undo works or not, the answer is the storage failure.
    static_cast<void>(enabled ? unregister_start_at_login() : register_start_at_login());
    return stored;
  }
  state.background_runner_enabled->store(enabled);
  return {};
}

}  // namespace brindlemoor::capabilities
