#pragma once
// What a terminal starts from: the launch request and its limits, profiles and
// agent launches, their traits and restored context, assigned skills, saved
// terminals, and the browser broker as terminals meet it.

#include "terminals/launch/agent_terminal_launch.hpp"
#include "terminals/launch/launch_request.hpp"
#include "terminals/launch/profile_launch.hpp"
#include "terminals/launch/skill_assignments.hpp"
