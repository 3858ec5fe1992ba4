#pragma once
// The requests of the team commands. The team records inside them read as
// the stored team's do; only the top level differs. Unknown keys are
// ignored, and a request may also come as an array of its values in field
// order.

#include <optional>
#include <string>
#include <vector>

#include "support/json/json_reader.hpp"
#include "support/json/single_id_request.hpp"
#include "teams/team_records.hpp"

namespace brindlemoor::team_commands {

struct CreateTeamRequest {
  std::string description;
  std::optional<teams::TeamGitHubConnection> github;  // absent or null: none
  std::vector<teams::TeamMember> members;
  std::string name;
  teams::TeamPolicy policy;
  std::string workspace_id;
  bool operator==(const CreateTeamRequest&) const = default;
};
const support::RecordReader<CreateTeamRequest>& record_reader(support::Tag<CreateTeamRequest>);

// The whole new definition of the team `id`; none of it is kept from before.
struct UpdateTeamRequest {
  std::string description;
  std::optional<teams::TeamGitHubConnection> github;  // none removes a binding
  std::string id;
  std::vector<teams::TeamMember> members;
  std::string name;
  teams::TeamPolicy policy;
  std::string workspace_id;
  bool operator==(const UpdateTeamRequest&) const = default;
};
const support::RecordReader<UpdateTeamRequest>& record_reader(support::Tag<UpdateTeamRequest>);

using TeamIdRequest = support::SingleIdRequest<"TeamIdRequest", "teamId", support::UnknownKeys::ignore>;

}  // namespace brindlemoor::team_commands
