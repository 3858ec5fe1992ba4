#pragma once
// A workspace's terminals: started all at once, kept in line with its tab
// layout and its checks, stopped while the workspace is not shown, and the
// state the workspace terminal commands answer.

#include "terminals/workspace/inactive_workspaces.hpp"
#include "terminals/workspace/tab_layout_checks.hpp"
#include "terminals/workspace/tab_terminals.hpp"
#include "terminals/workspace/workspace_start.hpp"
#include "terminals/workspace/workspace_terminal_state.hpp"
