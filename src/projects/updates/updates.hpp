#pragma once
// Renaming, removing, activating and ordering projects and workspaces, and
// replacing a workspace's tabs within their limits.

#include "projects/updates/display_order.hpp"
#include "projects/updates/project_updates.hpp"
#include "projects/updates/workspace_tabs_update.hpp"
#include "projects/updates/workspace_updates.hpp"
