#pragma once
// The schedule grammar of routines and agent schedules, and the background
// runner switch.

#include "capabilities/routines/routine_schedule.hpp"
