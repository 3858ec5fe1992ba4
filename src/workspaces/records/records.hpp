#pragma once
// Projects and workspaces as stored and shown: summaries, rows, tabs, pane
// layout, terminal profiles, result references, identifiers, lookups, their
// order and their errors.

#include "workspaces/records/pane_layout.hpp"
#include "workspaces/records/project_summary.hpp"
#include "workspaces/records/record_ids.hpp"
#include "workspaces/records/stored_order.hpp"
#include "workspaces/records/stored_workspace.hpp"
#include "workspaces/records/terminal_profiles.hpp"
#include "workspaces/records/workspace_errors.hpp"
#include "workspaces/records/workspace_id.hpp"
#include "workspaces/records/workspace_lookups.hpp"
#include "workspaces/records/workspace_summary.hpp"
#include "workspaces/records/workspace_tabs.hpp"
