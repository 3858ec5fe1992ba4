#include "teams/team_records.hpp"

namespace brindlemoor::teams {
namespace {

using nlohmann::ordered_json;
using support::field;

ordered_json optional_text(const std::optional<std::string>& text) { return text ? ordered_json(*text) : nullptr; }

}  // namespace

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

ordered_json serialize_team_member(const TeamMember& member) {
  ordered_json out = ordered_json::object();
  out["agent"] = agents::agent_kind_id(member.agent);
  out["effort"] = optional_text(member.effort);
  out["enabled"] = member.enabled;
  out["id"] = member.id;
  out["instructions"] = member.instructions;
  out["model"] = optional_text(member.model);
  out["name"] = member.name;
  out["pluginIds"] = member.plugin_ids;
  out["providerId"] = optional_text(member.provider_id);
  out["role"] = team_member_role_names[static_cast<std::size_t>(member.role)];
  out["rolePreset"] = team_role_preset_names[static_cast<std::size_t>(member.role_preset)];
  out["skillIds"] = member.skill_ids;
  out["sortOrder"] = member.sort_order;
  return out;
}

ordered_json serialize_team_policy(const TeamPolicy& policy) {
  ordered_json out = ordered_json::object();
  out["autoDispatchValidPlans"] = policy.auto_dispatch_valid_plans;
  out["maxConcurrentWorkers"] = policy.max_concurrent_workers;
  out["maxRevisionRounds"] = policy.max_revision_rounds;
  out["maxWorkItems"] = policy.max_work_items;
  return out;
}

ordered_json serialize_team_github_settings(const TeamGitHubConnection& connection) {
  ordered_json out = ordered_json::object();
  out["enabled"] = connection.enabled;
  out["projectId"] = connection.project_id;
  out["projectNumber"] = connection.project_number;
  out["projectOwner"] = connection.project_owner;
  out["projectTitle"] = connection.project_title;
  out["projectUrl"] = connection.project_url;
  out["repository"] = connection.repository;
  out["statusFieldId"] = connection.status_field_id;
  // std::map keeps its keys in byte order, the order they are written in.
  out["statusMapping"] = connection.status_mapping;
  out["statusNames"] = connection.status_names;
  return out;
}

ordered_json serialize_team_members(const std::vector<TeamMember>& members) {
  ordered_json out = ordered_json::array();
  for (const auto& member : members) out.push_back(serialize_team_member(member));
  return out;
}

ordered_json serialize_team_summary(const TeamSummary& team) {
  ordered_json out = ordered_json::object();
  out["createdAt"] = team.created_at;
  out["description"] = team.description;
  out["github"] = team.github ? serialize_team_github_settings(*team.github) : ordered_json(nullptr);
  out["id"] = team.id;
  out["members"] = serialize_team_members(team.members);
  out["name"] = team.name;
  out["policy"] = serialize_team_policy(team.policy);
  out["updatedAt"] = team.updated_at;
  out["workspaceId"] = team.workspace_id;
  return out;
}

}  // namespace brindlemoor::teams
