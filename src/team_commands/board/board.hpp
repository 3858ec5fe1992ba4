#pragma once
// The team board commands: cards, moves and their outbox of moves GitHub
// refused, refresh, their checks and requests, and an approved run mirrored
// onto its team's GitHub project.

#include "team_commands/board/team_board_cards.hpp"
#include "team_commands/board/team_board_move.hpp"
#include "team_commands/board/team_board_refresh.hpp"
#include "team_commands/board/team_run_github_cards.hpp"
