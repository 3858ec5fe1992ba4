#include "terminals/launch/terminal_broker.hpp"

#include "browser/broker/broker.hpp"

namespace brindlemoor::terminals {

bool browser_broker_available(const core::ApplicationState& state) {
  return state.browser_broker && browser::browser_broker_running(*state.browser_broker);
}

void revoke_broker_root(const core::ApplicationState& state, std::string_view terminal_id) {
  if (!browser_broker_available(state)) return;
  const auto id = support::parse_uuid(terminal_id);
  if (!id) return;
  // The terminal has stopped either way; its browser closes on a best-effort basis.
  static_cast<void>(browser::close_broker_browser_session(*state.browser_broker, *id));
}

bool register_terminal_broker_root(const core::ApplicationState& state, const support::Uuid& terminal_id,
                                   const std::filesystem::path& folder) {
  if (!browser_broker_available(state)) return false;
  const auto root = browser::canonicalize_existing_directory(folder);
  if (!root) return false;
  return browser::register_broker_browser_session(*state.browser_broker, terminal_id, {*root, true}).has_value();
}

}  // namespace brindlemoor::terminals
