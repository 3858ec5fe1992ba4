#pragma once
// A write the database refused for a passing reason (the disk full, a
// failed disk operation) may well be taken moments later. The services that write in the background, where nobody is
// there to be told, try such a write again with growing pauses until it is taken, it fails for another reason, their
// bound passes or their stop comes; the log names what waits and what, in the end, was lost.

#include <algorithm>
#include <chrono>
#include <stop_token>
#include <string_view>

#include "storage/engine/storage_error.hpp"
#include "support/threads/stoppable_wait.hpp"

namespace brindlemoor::storage {

// The disk full (SQLITE_FULL) or a disk operation failed (SQLITE_IOERR, any
// extended code): nothing about the write itself. Busy is not among them:
// the connection has waited out its busy time already, and a poisoned lock
// stays so.
bool is_passing_refusal(const StorageError& error);

struct WriteRetryPolicy {
  std::chrono::milliseconds first_pause{50};
  // Short, so that a write waiting for room is taken within a second of it.
  std::chrono::milliseconds longest_pause{1000};
  std::chrono::seconds give_up_after{600};
};

// The log lines, each naming `what` ("the end of agent run …").
void log_write_waiting(std::string_view what, const StorageError& error);
void log_write_taken_late(std::string_view what, int attempts);
void log_write_lost(std::string_view what, const StorageError& error);

// Runs `write` (returning a StorageResult) until it succeeds or fails for a
// reason that does not pass, the policy's bound passes or `stop` comes; the
// last result. Every attempt must be whole again: a refused one stored
// nothing.
template <class Write>
auto write_until_taken(std::string_view what, const std::stop_token& stop, Write&& write,
                       const WriteRetryPolicy& policy = {}) -> decltype(write()) {
  auto result = write();
  if (result || !is_passing_refusal(result.error())) return result;
  log_write_waiting(what, result.error());
  const auto give_up_at = std::chrono::steady_clock::now() + policy.give_up_after;
  auto pause = policy.first_pause;
  int attempts = 1;
  while (!result && is_passing_refusal(result.error())) {
    const auto next = std::chrono::steady_clock::now() + pause;
    // A back-off: the pause is the behaviour, and the stop cuts it short.
    if (next > give_up_at || !support::wait_until_or_stopped(stop, next)) break;
    result = write();
    ++attempts;
    pause = std::min(pause * 2, policy.longest_pause);
  }
  if (result) {
    log_write_taken_late(what, attempts);
  } else {
    log_write_lost(what, result.error());
  }
  return result;
}

}  // namespace brindlemoor::storage
