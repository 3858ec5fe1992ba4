#pragma once
// The moment an agent run stops having an agent: it completed, failed, was
// cancelled or hibernated. The status writes announce it here, on whatever
// thread makes them and once the new status is stored; those waiting for a
// run's end wake on it, and the application's set-up installs what else
// follows every end (the run's browser closes).

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace brindlemoor::runs {

// How many ends were announced so far. A waiter reads it before it looks at
// the stored status, so that an end stored after that look still wakes it.
std::uint64_t agent_run_ends_announced();

// Wakes every waiter, then calls the follow-up once per run.
void announce_agent_run_ends(std::span<const std::string> run_ids);

// Sleeps until more than `seen` ends are announced (true), `deadline`
// passes or `stop` is requested (false).
bool wait_for_agent_run_end_after(std::uint64_t seen, std::chrono::steady_clock::time_point deadline,
                                  std::stop_token stop);

// What follows each end. It runs on the announcing thread, which may be a
// run's output pump or a command: anything slow goes to a pool. An empty
// function removes it.
using AgentRunEndFollowUp = std::function<void(std::string_view run_id)>;
void set_agent_run_end_follow_up(AgentRunEndFollowUp follow_up);

}  // namespace brindlemoor::runs
