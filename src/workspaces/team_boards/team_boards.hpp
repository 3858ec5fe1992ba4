#pragma once
// The stored team boards and the GitHub writes that wait for a later refresh.

#include "workspaces/team_boards/github_outbox_store.hpp"
#include "workspaces/team_boards/team_board_store.hpp"
