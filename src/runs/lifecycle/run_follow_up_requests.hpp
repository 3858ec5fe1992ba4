#pragma once
// The requests that send an existing run's agent back to work: a reply to
// the run, a retry as a new run, and the repair of one failed Kilnmark check.
// Unknown keys are ignored (inside `browserContext` they are refused); a
// record may also come as an array of its values in field order.

#include <optional>
#include <string>

#include "runs/store/task_requests.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::runs {

struct ReplyRunRequest {
  std::optional<BrowserContextRequest> browser_context;  // absent and null: none
  std::string message;
  std::string run_id;
};
const support::RecordReader<ReplyRunRequest>& record_reader(support::Tag<ReplyRunRequest>);

struct RetryRunRequest {
  std::string prompt;
  std::string run_id;
};
const support::RecordReader<RetryRunRequest>& record_reader(support::Tag<RetryRunRequest>);

struct RepairRunRequest {
  std::string check_id;
  std::string run_id;
};
const support::RecordReader<RepairRunRequest>& record_reader(support::Tag<RepairRunRequest>);

}  // namespace brindlemoor::runs
