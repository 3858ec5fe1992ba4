#include "team_commands/definitions/team_requests.hpp"

namespace brindlemoor::team_commands {

using support::field;

const support::RecordReader<CreateTeamRequest>& record_reader(support::Tag<CreateTeamRequest>) {
  using R = CreateTeamRequest;
  static const support::RecordReader<R> reader(
      "CreateTeamRequest", support::UnknownKeys::ignore,
      {field("description", &R::description), field("github", &R::github), field("members", &R::members),
       field("name", &R::name), field("policy", &R::policy), field("workspaceId", &R::workspace_id)});
  return reader;
}

const support::RecordReader<UpdateTeamRequest>& record_reader(support::Tag<UpdateTeamRequest>) {
  using R = UpdateTeamRequest;
  static const support::RecordReader<R> reader(
      "UpdateTeamRequest", support::UnknownKeys::ignore,
      {field("description", &R::description), field("github", &R::github), field("id", &R::id),
       field("members", &R::members), field("name", &R::name), field("policy", &R::policy),
       field("workspaceId", &R::workspace_id)});
  return reader;
}

}  // namespace brindlemoor::team_commands
