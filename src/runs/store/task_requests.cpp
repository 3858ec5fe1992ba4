#include "runs/store/task_requests.hpp"

namespace brindlemoor::runs {

const support::RecordReader<BrowserContextRequest>& record_reader(support::Tag<BrowserContextRequest>) {
  using R = BrowserContextRequest;
  static const support::RecordReader<R> reader("BrowserContextRequest", support::UnknownKeys::refuse,
                                               {support::field("screenshotDataUrl", &R::screenshot_data_url)});
  return reader;
}

const support::RecordReader<AgentConfigurationRequest>& record_reader(support::Tag<AgentConfigurationRequest>) {
  using R = AgentConfigurationRequest;
  static const support::RecordReader<R> reader(
      "AgentConfigurationRequest", support::UnknownKeys::ignore,
      {support::field("agent", &R::agent), support::trailing_field("effort", &R::effort),
       support::trailing_field("model", &R::model), support::trailing_field("providerId", &R::provider_id)});
  return reader;
}

const support::RecordReader<CreateTaskRequest>& record_reader(support::Tag<CreateTaskRequest>) {
  using R = CreateTaskRequest;
  static const support::RecordReader<R> reader(
      "CreateTaskRequest", support::UnknownKeys::ignore,
      {support::field("agents", &R::agents), support::field("browserContext", &R::browser_context),
       support::defaulted_field("configurations", &R::configurations, {}),
       support::defaulted_field("pluginIds", &R::plugin_ids, {}),
       support::field("permissionMode", &R::permission_mode), support::field("prompt", &R::prompt),
       support::defaulted_field("skillIds", &R::skill_ids, {}), support::field("workspaceId", &R::workspace_id)});
  return reader;
}

}  // namespace brindlemoor::runs
