#include "teams/team_records.hpp"

namespace brindlemoor::teams {
using nlohmann::ordered_json;
using support::field;

const support::RecordReader<TeamMember>& record_reader(support::Tag<TeamMember>) {
  using R = TeamMember;
  static const support::RecordReader<R> reader(
      "TeamMember", support::UnknownKeys::ignore,
      {field("agent", &R::agent), field("effort", &R::effort), field("enabled", &R::enabled), field("id", &R::id),
       field("instructions", &R::instructions), field("model", &R::model), field("name", &R::name),
       support::defaulted_field("pluginIds", &R::plugin_ids, {}), field("providerId", &R::provider_id),
       field("role", &R::role), field("rolePreset", &R::role_preset),
       support::defaulted_field("skillIds", &R::skill_ids, {}), field("sortOrder", &R::sort_order)});
  return reader;
}

const support::RecordReader<TeamPolicy>& record_reader(support::Tag<TeamPolicy>) {
  using R = TeamPolicy;
  static const support::RecordReader<R> reader(
      "TeamPolicy", support::UnknownKeys::ignore,
      {field("autoDispatchValidPlans", &R::auto_dispatch_valid_plans),
       field("maxConcurrentWorkers", &R::max_concurrent_workers), field("maxRevisionRounds", &R::max_revision_rounds),
       field("maxWorkItems", &R::max_work_items)});
  return reader;
}

const support::RecordReader<TeamGitHubConnection>& record_reader(support::Tag<TeamGitHubConnection>) {
  using R = TeamGitHubConnection;
  static const support::RecordReader<R> reader(
      "TeamGitHubConnection", support::UnknownKeys::ignore,
      {field("enabled", &R::enabled), field("projectId", &R::project_id), field("projectNumber", &R::project_number),
       field("projectOwner", &R::project_owner), field("projectTitle", &R::project_title),
       field("projectUrl", &R::project_url), field("repository", &R::repository),
       field("statusFieldId", &R::status_field_id), field("statusMapping", &R::status_mapping),
       field("statusNames", &R::status_names)});
  return reader;
}

const support::RecordReader<TeamSummary>& record_reader(support::Tag<TeamSummary>) {
  using R = TeamSummary;
  static const support::RecordReader<R> reader(
      "TeamSummary", support::UnknownKeys::ignore,
      {field("createdAt", &R::created_at), field("description", &R::description), field("github", &R::github),
       field("id", &R::id), field("members", &R::members), field("name", &R::name), field("policy", &R::policy),
       field("updatedAt", &R::updated_at), field("workspaceId", &R::workspace_id)});
  return reader;
}

ordered_json serialize_team_member(const TeamMember& member) { return support::write_record<ordered_json>(member); }

ordered_json serialize_team_policy(const TeamPolicy& policy) { return support::write_record<ordered_json>(policy); }

// std::map keeps its keys in byte order, the order they are written in.
ordered_json serialize_team_github_settings(const TeamGitHubConnection& connection) {
  return support::write_record<ordered_json>(connection);
}

ordered_json serialize_team_members(const std::vector<TeamMember>& members) {
  return support::write_records(members);
}

ordered_json serialize_team_summary(const TeamSummary& team) { return support::write_record<ordered_json>(team); }

}  // namespace brindlemoor::teams
