#pragma once
// Recurring messages to agents and groups, and the timer that sends the due
// ones.

#include "personal_agents/schedules/schedule_timer.hpp"
