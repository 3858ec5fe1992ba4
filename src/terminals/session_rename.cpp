#include "terminals/session_rename.hpp"

#include <mutex>

namespace brindlemoor::terminals {

namespace {

// The name source of a launch that keeps its name (see terminal_name_rules).
constexpr std::uint8_t manual_title_mode = 1;

}  // namespace

bool rename_terminal_session(TerminalRegistry& registry, const std::string& terminal_id, const std::string& name) {
  std::lock_guard lock(registry.mutex);
  const auto found = registry.sessions.find(terminal_id);
  if (found == registry.sessions.end()) return false;
  auto& session = found->second;
  session.launch.name = name;
  session.launch.title_mode = manual_title_mode;
  session.prompt_title_tracker.reset();
  // Titles are still read for the agent session ids they announce.
  if (session.title_capture.state != TitleCapture::State::off) session.keep_name = true;
  registry.signal_change();
  return true;
}

}  // namespace brindlemoor::terminals
