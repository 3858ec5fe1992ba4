#include "runs/run_requests.hpp"

namespace brindlemoor::runs {

const support::RecordReader<RunIdRequest>& record_reader(support::Tag<RunIdRequest>) {
  using R = RunIdRequest;
  static const support::RecordReader<R> reader("RunIdRequest", support::UnknownKeys::ignore,
                                               {support::field("runId", &R::run_id)});
  return reader;
}

const support::RecordReader<AttentionRequest>& record_reader(support::Tag<AttentionRequest>) {
  using R = AttentionRequest;
  static const support::RecordReader<R> reader(
      "AttentionRequest", support::UnknownKeys::ignore,
      {support::field("runIds", &R::run_ids), support::field("unread", &R::unread)});
  return reader;
}

}  // namespace brindlemoor::runs
