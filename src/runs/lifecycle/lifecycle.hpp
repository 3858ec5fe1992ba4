#pragma once
// A run after its start: replies and follow-ups, retry, hibernation, read
// marks, apply, cancellation, clean-up and removal of runs and tasks.

#include "runs/lifecycle/run_cleanup.hpp"
#include "runs/lifecycle/run_follow_up_requests.hpp"
#include "runs/lifecycle/run_reply.hpp"
