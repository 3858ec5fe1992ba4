#pragma once
// Creating projects and workspaces: registering a folder, a workspace on a
// project or any folder, what every new workspace shares, its first terminals,
// names, branches, paths and the Git runs it needs.

#include "projects/creation/initial_terminals.hpp"
#include "projects/creation/workspace_creation.hpp"
