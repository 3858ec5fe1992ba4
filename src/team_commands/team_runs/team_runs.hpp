#pragma once
// A team run from start to end: the registry of running ones, start, cancel,
// reopening, the review of its integrated result and the user's decision,
// preview, apply, pull request and clean-up.

#include "team_commands/team_runs/running_team_runs.hpp"
#include "team_commands/team_runs/team_review_commands.hpp"
#include "team_commands/team_runs/team_run_apply.hpp"
#include "team_commands/team_runs/team_run_cancel.hpp"
#include "team_commands/team_runs/team_run_cleanup.hpp"
#include "team_commands/team_runs/team_run_command.hpp"
#include "team_commands/team_runs/team_run_preview.hpp"
#include "team_commands/team_runs/team_run_pull_request.hpp"
#include "team_commands/team_runs/team_run_reopening.hpp"
#include "team_commands/team_runs/team_run_start.hpp"
