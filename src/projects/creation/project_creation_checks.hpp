#pragma once
// When the creations of projects and their workspaces count as done, for the
// journal: a workspace's worktree or folder once a workspaces row names its
// path, a project's Git set-up once the project's row names its folder.

#include "storage/space_and_recovery/creation_done_checks.hpp"

namespace brindlemoor::projects {

storage::CreationDoneChecks project_creation_checks();

}  // namespace brindlemoor::projects
