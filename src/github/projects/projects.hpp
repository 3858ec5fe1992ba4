#pragma once
// GitHub Projects: the catalogue, creation and items of a board, and a team
// board's project context, labels, issues and cards.

#include "github/projects/project_items.hpp"
#include "github/projects/team_board_context.hpp"
#include "github/projects/team_board_github.hpp"
#include "github/projects/team_issue_texts.hpp"
