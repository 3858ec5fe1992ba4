#include "thread_runtime/events/event_payloads.hpp"

namespace brindlemoor::thread_runtime {

const support::RecordReader<StreamedTextPayload>& record_reader(support::Tag<StreamedTextPayload>) {
  using R = StreamedTextPayload;
  static const support::RecordReader<R> reader("StreamedTextPayload", support::UnknownKeys::ignore,
                                               {support::left_out_when_none(support::field("itemId", &R::item_id))});
  return reader;
}

const support::RecordReader<CommandOutputPayload>& record_reader(support::Tag<CommandOutputPayload>) {
  using R = CommandOutputPayload;
  static const support::RecordReader<R> reader("CommandOutputPayload", support::UnknownKeys::ignore,
                                               {support::field("outputTail", &R::output_tail)});
  return reader;
}

const support::RecordReader<ApprovalResolvedPayload>& record_reader(support::Tag<ApprovalResolvedPayload>) {
  using R = ApprovalResolvedPayload;
  static const support::RecordReader<R> reader(
      "ApprovalResolvedPayload", support::UnknownKeys::ignore,
      {support::field("requestId", &R::request_id), support::field("decision", &R::decision)});
  return reader;
}

}  // namespace brindlemoor::thread_runtime
