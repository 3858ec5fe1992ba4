#include "terminals/sessions/session_rename.hpp"

namespace brindlemoor::terminals {

bool rename_terminal_session(TerminalRegistry& registry, const std::string& terminal_id, const std::string& name) {
  const auto session = registry.find(terminal_id);
  if (!session) return false;
  session->rename(name);
  return true;
}

}  // namespace brindlemoor::terminals
