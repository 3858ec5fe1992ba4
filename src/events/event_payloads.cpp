#include "events/event_payloads.hpp"

namespace brindlemoor::events {

const support::RecordReader<OutputIssue>& record_reader(support::Tag<OutputIssue>) {
  static const support::RecordReader<OutputIssue> reader("OutputIssue", support::UnknownKeys::ignore,
                                                         {support::field("code", &OutputIssue::code)});
  return reader;
}

const support::RecordReader<ProviderSession>& record_reader(support::Tag<ProviderSession>) {
  static const support::RecordReader<ProviderSession> reader(
      "ProviderSession", support::UnknownKeys::ignore,
      {support::left_out_when_none(support::field("threadId", &ProviderSession::thread_id))});
  return reader;
}

const support::RecordReader<ApprovalRequestId>& record_reader(support::Tag<ApprovalRequestId>) {
  static const support::RecordReader<ApprovalRequestId> reader(
      "ApprovalRequestId", support::UnknownKeys::ignore, {support::field("requestId", &ApprovalRequestId::request_id)});
  return reader;
}

}  // namespace brindlemoor::events
