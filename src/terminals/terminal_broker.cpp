#include "terminals/terminal_broker.hpp"

namespace brindlemoor::terminals {

bool browser_broker_available(const core::ApplicationState&) { return false; }

// Without a broker no terminal has a browser session to close.
void revoke_broker_root(const core::ApplicationState&, std::string_view) {}

// Without a broker there is nothing to register with.
bool register_terminal_broker_root(const core::ApplicationState&, const support::Uuid&, const std::filesystem::path&) {
  return false;
}

}  // namespace brindlemoor::terminals
