#pragma once
// The request records of the thread list and thread page commands. Keys
// outside a record are refused. Members are in declared order, which is also
// the order of the array form.

#include <cstdint>
#include <optional>
#include <string>

#include "support/json_reader.hpp"

namespace brindlemoor::threads {

struct ListWorkspaceThreadsRequest {
  std::string tab_id;
  std::string workspace_id;
};
const support::RecordReader<ListWorkspaceThreadsRequest>& record_reader(support::Tag<ListWorkspaceThreadsRequest>);

struct GetWorkspaceThreadRequest {
  std::optional<std::int64_t> before_sequence;
  std::optional<std::int64_t> limit;  // none: 200
  std::string thread_id;
};
const support::RecordReader<GetWorkspaceThreadRequest>& record_reader(support::Tag<GetWorkspaceThreadRequest>);

}  // namespace brindlemoor::threads
