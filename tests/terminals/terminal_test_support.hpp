#pragma once
// Helpers for terminal tests: valid launch requests, the fake agent
// programs, and waiting on a real terminal's output.

#include "platform/process_test_support.hpp"
#include "support/random/uuid.hpp"
#include "terminals/launch/agent_launch_traits.hpp"
#include "terminals/launch/launch_request.hpp"
#include "terminals/sessions/output_answers.hpp"
#include "terminals/sessions/terminal_registry.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace brindlemoor::testing {

// Every agent program as a do-nothing script in `folder`.
inline void write_idle_agent_programs(const std::filesystem::path& folder) {
  for (std::size_t index = 0; index < agents::agent_kind_identifiers.size(); ++index) {
    const auto program = terminals::agent_launch_traits(static_cast<agents::AgentKind>(index)).program;
    if (!program.empty()) write_script(folder / std::string(program), "exit 0");
  }
}

// The fake agent programs that terminal tests put on PATH.
inline std::filesystem::path fake_agent_folder() {
  if (const char* fixtures = std::getenv("BM_FIXTURES")) {
    return std::filesystem::path(fixtures) / "agents" / "terminal";
  }
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / "agents" / "terminal";
}

inline std::string path_with_fake_agents() {
  const char* own = std::getenv("PATH");
  return fake_agent_folder().string() + ":" + (own != nullptr ? own : "/usr/bin:/bin");
}

// A request that passes every rule: a shell in /tmp at 80 x 30.
inline terminals::TerminalLaunchRequest shell_request(std::vector<std::string> args,
                                                      std::string workspace = "workspace-key") {
  terminals::TerminalLaunchRequest request;
  request.terminal_id = support::new_uuid_text();
  request.workspace_id = std::move(workspace);
  request.tab_id = support::new_uuid_text();
  request.name = "Shell";
  request.kind = "custom";
  request.profile_id = "custom";
  request.program = "/bin/sh";
  request.args = std::move(args);
  request.working_folder = "/tmp";
  request.cols = 80;
  request.rows = 30;
  return request;
}

// Reads the terminal's output from `offset` until `done` holds for all of it
// (or the bound passes); the whole output read.
inline std::string read_output_until(terminals::TerminalRegistry& registry, const std::string& id,
                                     std::uint64_t& offset, const std::function<bool(const std::string&)>& done,
                                     std::chrono::seconds bound = std::chrono::seconds(20)) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto slice = terminals::terminal_wait_for_exit_or_output(registry, id, offset, 1000);
    text += slice.data;
    offset = slice.offset;
    if (done(text) || (slice.status == terminals::TerminalStatus::exited && slice.data.empty())) break;
  }
  return text;
}

// Waits until the session has ended and its output has been read.
inline bool wait_until_exited(terminals::TerminalRegistry& registry, const std::string& id,
                              std::chrono::seconds bound = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::optional<std::uint64_t> offset;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto slice = terminals::terminal_wait_for_exit_or_output(registry, id, offset, 1000);
    offset = slice.offset;
    if (slice.status == terminals::TerminalStatus::exited) return true;
  }
  return false;
}

}  // namespace brindlemoor::testing
