#pragma once
// The conversation an agent begins in a workspace terminal, found so that
// the terminal can resume it later: agents that choose their conversation's
// id themselves (Codex, OpenCode, Kilo, Cline) begin it at the first message,
// which may come long after the start.

#include "storage/engine/database.hpp"
#include "support/random/uuid.hpp"
#include "terminals/sessions/terminal_registry.hpp"

#include <chrono>
#include <memory>
#include <set>
#include <stop_token>
#include <string>

namespace brindlemoor::terminals {

struct SessionDiscoveryJob {
  std::string kind;
  std::string working_folder;
  std::string terminal_id;
  // The agent's sessions for the folder before the start.
  std::set<std::string> known_sessions;
  // When the terminal was started: Cline may run the terminal's conversation
  // in another's process, and then tells it by its folder and its start.
  std::chrono::system_clock::time_point started_at{};
  std::shared_ptr<storage::DatabaseHandle> database;
  std::shared_ptr<TerminalRegistry> registry;
  support::Uuid instance_id;
  // The entry that announces the job; none for a job run on its own.
  std::shared_ptr<const SessionDiscoveryHandle> handle;
};

// Waits for the agent's first conversation: looks in the agent's store
// (Codex, OpenCode, Kilo) whenever it changes for a session not known before,
// or reads Cline's history once the agent wrote a conversation, and stores
// what it finds on the terminal's same start once the terminal was written
// to. Ends after a while without one, or when `finish` is raised (then after
// one last look at a store; a history read under way is cancelled, unless
// the terminal's stop handed the job what it kept of the terminal: then the
// read ends, is matched against the kept processes, the folder and the
// start, and what it finds is stored on the stopped terminal and its
// transcript row).
void run_session_discovery(const SessionDiscoveryJob& job, const std::stop_token& finish = {});

}  // namespace brindlemoor::terminals
