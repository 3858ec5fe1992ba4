#include "github/pull_requests/pull_request_requests.hpp"

namespace brindlemoor::github {

const support::RecordReader<CreatePullRequestRequest>& record_reader(support::Tag<CreatePullRequestRequest>) {
  using R = CreatePullRequestRequest;
  using support::field;
  static const support::RecordReader<R> reader(
      "CreatePullRequestRequest", support::UnknownKeys::ignore,
      {field("workspaceId", &R::workspace_id), field("title", &R::title), field("body", &R::body),
       field("base", &R::base), field("draft", &R::draft)});
  return reader;
}

}  // namespace brindlemoor::github
