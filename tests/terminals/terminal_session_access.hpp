#pragma once
// A test's way into a session's state under its lock: for states no
// operation makes (a status stored by hand, a screen drawn without a
// program) and fields no operation shows.

#include "terminals/sessions/terminal_session.hpp"

#include <utility>

namespace brindlemoor::terminals {

struct TerminalSessionTestAccess {
  template <class Body>
  static decltype(auto) locked(TerminalSession& session, Body&& body) {
    return session.locked(std::forward<Body>(body));
  }
};

}  // namespace brindlemoor::terminals
