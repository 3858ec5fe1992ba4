#pragma once
// The requests of the commands on agent runs named by id. Unknown keys are
// ignored; a record may also come as an array of its values in field order.

#include <string>
#include <vector>

#include "support/json/json_reader.hpp"
#include "support/json/single_id_request.hpp"

namespace brindlemoor::runs {

using RunIdRequest = support::SingleIdRequest<"RunIdRequest", "runId", support::UnknownKeys::ignore>;

// Marks the runs unread (true) or seen (false).
struct AttentionRequest {
  std::vector<std::string> run_ids;
  bool unread = false;
};
const support::RecordReader<AttentionRequest>& record_reader(support::Tag<AttentionRequest>);

// One file of a run: the diff view names it by "path", the file view by
// "relativePath".
struct RunPathRequest {
  std::string path;
  std::string run_id;
};
const support::RecordReader<RunPathRequest>& record_reader(support::Tag<RunPathRequest>);

struct RunFileRequest {
  std::string relative_path;
  std::string run_id;
};
const support::RecordReader<RunFileRequest>& record_reader(support::Tag<RunFileRequest>);

// The start of an agent run's or a team run's preview. Any other key is
// refused; the array form lists the values in this order.
struct StartAgentRunPreviewRequest {
  std::string run_id;
  std::string task_prompt;
  std::vector<std::string> changed_paths;
};
const support::RecordReader<StartAgentRunPreviewRequest>& record_reader(support::Tag<StartAgentRunPreviewRequest>);

// A folder of an agent run or a team run. Unlike the records above, it
// refuses any other key.
struct AgentRunDirectoryRequest {
  std::string relative_path;  // "" is the root; either slash separates
  std::string run_id;
};
const support::RecordReader<AgentRunDirectoryRequest>& record_reader(support::Tag<AgentRunDirectoryRequest>);

}  // namespace brindlemoor::runs
