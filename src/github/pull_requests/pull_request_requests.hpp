#pragma once
// The requests of the pull-request commands. Undeclared keys are passed over;
// members are in declared order, which is also the order of the array form.

#include "support/json/json_reader.hpp"
#include "support/json/single_id_request.hpp"

#include <optional>
#include <string>

namespace brindlemoor::github {

struct CreatePullRequestRequest {
  std::string workspace_id;
  std::string title;                // passed to gh untrimmed
  std::string body;                 // may be empty
  std::optional<std::string> base;  // none lets gh choose
  bool draft = false;
  bool operator==(const CreatePullRequestRequest&) const = default;
};
const support::RecordReader<CreatePullRequestRequest>& record_reader(support::Tag<CreatePullRequestRequest>);

using WorkspaceRequest = support::SingleIdRequest<"WorkspaceRequest", "workspaceId", support::UnknownKeys::ignore>;

}  // namespace brindlemoor::github
