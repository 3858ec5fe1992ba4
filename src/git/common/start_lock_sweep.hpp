#pragma once
// The start's sweep of the lock files a killed program's Git left runs off
// the path to the first answer, on a thread of its own; until it is done,
// every Git command line of the program waits for it, so that no Git of
// this run finds a leftover lock in its way or races the sweep for one.

#include <chrono>

namespace brindlemoor::git {

// Far more than a sweep of stats and folder listings takes; past it, Git
// runs as it would without the sweep, and a lock still in the way fails its
// command with Git's own message.
inline constexpr auto start_lock_sweep_longest_wait = std::chrono::seconds(30);

// Git command lines wait from now until release_git_after_lock_sweep().
void hold_git_for_lock_sweep();
void release_git_after_lock_sweep();

// Returns at once unless a sweep holds Git; then when it is released, or
// after `longest`.
void wait_for_start_lock_sweep(std::chrono::milliseconds longest = start_lock_sweep_longest_wait);

}  // namespace brindlemoor::git
