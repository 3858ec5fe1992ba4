#pragma once
// The desktop snapshot: its record and JSON text, the lists it shares between
// copies, its recent tasks, teams and live terminals, and the services it asks.

#include "workspaces/snapshot/desktop_snapshot.hpp"
#include "workspaces/snapshot/desktop_snapshot_json.hpp"
#include "workspaces/snapshot/live_terminal_source.hpp"
#include "workspaces/snapshot/shared_workspace_summaries.hpp"
#include "workspaces/snapshot/snapshot_services.hpp"
#include "workspaces/snapshot/snapshot_teams.hpp"
#include "workspaces/snapshot/task_json.hpp"
