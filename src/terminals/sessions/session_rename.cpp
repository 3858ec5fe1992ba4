#include "terminals/sessions/session_rename.hpp"


namespace brindlemoor::terminals {

namespace {

// The name source of a launch that keeps its name (see terminal_name_rules).
constexpr std::uint8_t manual_title_mode = 1;

}  // namespace

bool rename_terminal_session(TerminalRegistry& registry, const std::string& terminal_id, const std::string& name) {
  const auto session = registry.find(terminal_id);
  if (!session) return false;
  session->locked([&](TerminalSessionState& state) {
    state.launch.name = name;
    state.launch.title_mode = manual_title_mode;
    state.prompt_title_tracker.reset();
    // Titles are still read for the agent session ids they announce.
    if (state.title_capture.state != TitleCapture::State::off) state.keep_name = true;
  });
  session->signal_change();
  return true;
}

}  // namespace brindlemoor::terminals
