#include "runs/store/run_requests.hpp"

namespace brindlemoor::runs {

const support::RecordReader<AttentionRequest>& record_reader(support::Tag<AttentionRequest>) {
  using R = AttentionRequest;
  static const support::RecordReader<R> reader(
      "AttentionRequest", support::UnknownKeys::ignore,
      {support::field("runIds", &R::run_ids), support::field("unread", &R::unread)});
  return reader;
}

const support::RecordReader<RunPathRequest>& record_reader(support::Tag<RunPathRequest>) {
  using R = RunPathRequest;
  static const support::RecordReader<R> reader("RunPathRequest", support::UnknownKeys::ignore,
                                               {support::field("path", &R::path), support::field("runId", &R::run_id)});
  return reader;
}

const support::RecordReader<RunFileRequest>& record_reader(support::Tag<RunFileRequest>) {
  using R = RunFileRequest;
  static const support::RecordReader<R> reader(
      "RunFileRequest", support::UnknownKeys::ignore,
      {support::field("relativePath", &R::relative_path), support::field("runId", &R::run_id)});
  return reader;
}

const support::RecordReader<AgentRunDirectoryRequest>& record_reader(support::Tag<AgentRunDirectoryRequest>) {
  using R = AgentRunDirectoryRequest;
  static const support::RecordReader<R> reader(
      "AgentRunDirectoryRequest", support::UnknownKeys::refuse,
      {support::field("relativePath", &R::relative_path), support::field("runId", &R::run_id)});
  return reader;
}

const support::RecordReader<StartAgentRunPreviewRequest>& record_reader(support::Tag<StartAgentRunPreviewRequest>) {
  using R = StartAgentRunPreviewRequest;
  static const support::RecordReader<R> reader(
      "StartAgentRunPreviewRequest", support::UnknownKeys::refuse,
      {support::field("runId", &R::run_id), support::field("taskPrompt", &R::task_prompt),
       support::field("changedPaths", &R::changed_paths)});
  return reader;
}

}  // namespace brindlemoor::runs
