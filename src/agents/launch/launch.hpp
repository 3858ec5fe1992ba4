#pragma once
// How an agent program is started: its command, run arguments and command line,
// the environment, the built-in terminal profiles, the rules of launch texts
// and user text, and the launch of a plug-in's sign-in.

#include "agents/launch/agent_launch_command.hpp"
#include "agents/launch/launch_environment.hpp"
#include "agents/launch/launch_programs.hpp"
#include "agents/launch/launch_text.hpp"
#include "agents/launch/plugin_oauth_launch.hpp"
#include "agents/launch/run_command_line.hpp"
#include "agents/launch/user_text.hpp"
