#pragma once
// The requests of the team board commands. Unknown keys are ignored, and a
// request may also come as an array of its values in field order.

#include <span>
#include <string>
#include <string_view>

#include "support/json/json_reader.hpp"
#include "workspaces/snapshot/snapshot_teams.hpp"

namespace brindlemoor::team_commands {

struct MoveTeamBoardItemRequest {
  workspaces::TeamBoardColumn column = workspaces::TeamBoardColumn::backlog;
  std::string item_id;
  std::string team_id;
  bool operator==(const MoveTeamBoardItemRequest&) const = default;
};
const support::RecordReader<MoveTeamBoardItemRequest>& record_reader(support::Tag<MoveTeamBoardItemRequest>);

struct TeamBoardItemRequest {
  std::string item_id;
  std::string team_id;
  bool operator==(const TeamBoardItemRequest&) const = default;
};
const support::RecordReader<TeamBoardItemRequest>& record_reader(support::Tag<TeamBoardItemRequest>);

}  // namespace brindlemoor::team_commands
