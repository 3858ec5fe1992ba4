#pragma once
// Giving a task to agents and turning a stored run into a running agent
// program: its command, files, browser context and the report of a failed
// launch.

#include "runs/launch/run_files.hpp"
#include "runs/launch/run_launch.hpp"
#include "runs/launch/task_start.hpp"
