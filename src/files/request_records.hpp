#pragma once
// The request records of the workspace file commands. Undeclared keys are
// ignored.

#include "support/json_reader.hpp"

#include <optional>
#include <string>

namespace brindlemoor::files {

// Reading, inspecting and listing; also the Git file diff.
struct WorkspacePathRequest {
  std::string workspace_id;
  std::string relative_path;
};
const support::RecordReader<WorkspacePathRequest>& record_reader(support::Tag<WorkspacePathRequest>);

struct WorkspaceWriteRequest {
  std::string content;
  double expected_modified_at = 0;  // any JSON number; the command judges it
  std::optional<std::string> expected_revision;
  std::string relative_path;
  std::string workspace_id;
};
const support::RecordReader<WorkspaceWriteRequest>& record_reader(support::Tag<WorkspaceWriteRequest>);

}  // namespace brindlemoor::files
