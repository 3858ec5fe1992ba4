#pragma once
// The commands that create, change and remove teams, and the requests of the
// team commands.

#include "team_commands/definitions/team_definition_commands.hpp"
#include "team_commands/definitions/team_requests.hpp"
