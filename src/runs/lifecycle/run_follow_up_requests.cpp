#include "runs/lifecycle/run_follow_up_requests.hpp"

namespace brindlemoor::runs {

const support::RecordReader<ReplyRunRequest>& record_reader(support::Tag<ReplyRunRequest>) {
  using R = ReplyRunRequest;
  static const support::RecordReader<R> reader(
      "ReplyRunRequest", support::UnknownKeys::ignore,
      {support::field("browserContext", &R::browser_context), support::field("message", &R::message),
       support::field("runId", &R::run_id)});
  return reader;
}

const support::RecordReader<RetryRunRequest>& record_reader(support::Tag<RetryRunRequest>) {
  using R = RetryRunRequest;
  static const support::RecordReader<R> reader(
      "RetryRunRequest", support::UnknownKeys::ignore,
      {support::field("prompt", &R::prompt), support::field("runId", &R::run_id)});
  return reader;
}

const support::RecordReader<RepairRunRequest>& record_reader(support::Tag<RepairRunRequest>) {
  using R = RepairRunRequest;
  static const support::RecordReader<R> reader(
      "RepairRunRequest", support::UnknownKeys::ignore,
      {support::field("checkId", &R::check_id), support::field("runId", &R::run_id)});
  return reader;
}

}  // namespace brindlemoor::runs
