#include "blackbox/blackbox_requests.hpp"

namespace brindlemoor::blackbox {

using support::RecordReader;
using support::UnknownKeys;

const RecordReader<PhaseTenEmptyRequest>& record_reader(support::Tag<PhaseTenEmptyRequest>) {
  static const RecordReader<PhaseTenEmptyRequest> reader("PhaseTenEmptyRequest", UnknownKeys::refuse, {});
  return reader;
}

const RecordReader<PhaseTenBlackboxTimelineRequest>& record_reader(support::Tag<PhaseTenBlackboxTimelineRequest>) {
  using R = PhaseTenBlackboxTimelineRequest;
  static const RecordReader<R> reader(
      "PhaseTenBlackboxTimelineRequest", UnknownKeys::refuse,
      {support::trailing_field("beforeSequence", &R::before_sequence),
       support::defaulted_field("limit", &R::limit, default_timeline_limit),
       support::trailing_field("query", &R::query), support::trailing_field("runId", &R::run_id),
       support::trailing_field("taskId", &R::task_id), support::trailing_field("workspaceId", &R::workspace_id)});
  return reader;
}

}  // namespace brindlemoor::blackbox
