#pragma once
// What an agent's browser view is bound to: the agent's browser session, the
// token of its previews, its root folder and the port of the local broker.
// The agent URL rule reads it, and an agent view keeps the one it was made
// with.

#include "support/text/path_components.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace brindlemoor::browser {

struct AgentBrowserContext {
  std::string session_id;
  std::string preview_token;
  std::filesystem::path root;
  std::uint16_t port = 0;

  // The roots are compared component by component, so a trailing separator
  // does not make two contexts differ.
  friend bool operator==(const AgentBrowserContext& a, const AgentBrowserContext& b) {
    return a.port == b.port && a.session_id == b.session_id && a.preview_token == b.preview_token &&
           support::is_same_or_below(a.root, b.root) && support::is_same_or_below(b.root, a.root);
  }
};

}  // namespace brindlemoor::browser
