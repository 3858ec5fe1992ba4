#include "team_commands/board/team_board_requests.hpp"

namespace brindlemoor::team_commands {

const support::RecordReader<MoveTeamBoardItemRequest>& record_reader(support::Tag<MoveTeamBoardItemRequest>) {
  using R = MoveTeamBoardItemRequest;
  static const support::RecordReader<R> reader(
      "MoveTeamBoardItemRequest", support::UnknownKeys::ignore,
      {support::field("column", &R::column), support::field("itemId", &R::item_id),
       support::field("teamId", &R::team_id)});
  return reader;
}

const support::RecordReader<TeamBoardItemRequest>& record_reader(support::Tag<TeamBoardItemRequest>) {
  using R = TeamBoardItemRequest;
  static const support::RecordReader<R> reader(
      "TeamBoardItemRequest", support::UnknownKeys::ignore,
      {support::field("itemId", &R::item_id), support::field("teamId", &R::team_id)});
  return reader;
}

}  // namespace brindlemoor::team_commands
