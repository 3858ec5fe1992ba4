#pragma once
// A team as it is stored, answered to the front end and frozen into team
// runs: its members, run policy and optional GitHub project binding, with
// their JSON form. Members are written in declared order, which is the
// alphabetical order of their keys; reading skips keys a record does not
// have and also takes an array of the values in declared order.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/agent_kind.hpp"
#include "support/json/json_reader.hpp"
#include "teams/team_member_roles.hpp"

namespace brindlemoor::teams {

struct TeamMember {
  agents::AgentKind agent = agents::AgentKind::Codex;
  std::optional<std::string> effort;
  bool enabled = false;
  std::string id;
  std::string instructions;
  std::optional<std::string> model;
  std::string name;
  std::vector<std::string> plugin_ids;  // absent: none; null is refused
  std::optional<std::string> provider_id;
  TeamMemberRole role = TeamMemberRole::Worker;
  TeamRolePreset role_preset = TeamRolePreset::Generalist;
  std::vector<std::string> skill_ids;  // absent: none; null is refused
  std::int64_t sort_order = 0;         // 0 to 100 once validated

  bool operator==(const TeamMember&) const = default;
};

// Every member required; the bounds are validation's.
struct TeamPolicy {
  bool auto_dispatch_valid_plans = false;
  std::int64_t max_concurrent_workers = 0;
  std::int64_t max_revision_rounds = 0;
  std::int64_t max_work_items = 0;

  bool operator==(const TeamPolicy&) const = default;
};

// The team board's GitHub project and its status field; every member
// required. The maps go from board column id to the status option.
struct TeamGitHubConnection {
  bool enabled = false;
  std::string project_id;
  std::int64_t project_number = 0;
  std::string project_owner;
  std::string project_title;
  std::string project_url;
  std::string repository;
  std::string status_field_id;
  std::map<std::string, std::string> status_mapping;
  std::map<std::string, std::string> status_names;

  bool operator==(const TeamGitHubConnection&) const = default;
};

struct TeamSummary {
  std::string created_at;
  std::string description;
  std::optional<TeamGitHubConnection> github;  // absent or null: none
  std::string id;
  std::vector<TeamMember> members;  // in the user's order
  std::string name;
  TeamPolicy policy;
  std::string updated_at;
  std::string workspace_id;

  bool operator==(const TeamSummary&) const = default;
};

const support::RecordReader<TeamMember>& record_reader(support::Tag<TeamMember>);
const support::RecordReader<TeamPolicy>& record_reader(support::Tag<TeamPolicy>);
const support::RecordReader<TeamGitHubConnection>& record_reader(support::Tag<TeamGitHubConnection>);
const support::RecordReader<TeamSummary>& record_reader(support::Tag<TeamSummary>);

// Optional texts and `github` are written as null, lists always as arrays.
nlohmann::ordered_json serialize_team_member(const TeamMember& member);
nlohmann::ordered_json serialize_team_policy(const TeamPolicy& policy);
nlohmann::ordered_json serialize_team_github_settings(const TeamGitHubConnection& connection);
nlohmann::ordered_json serialize_team_members(const std::vector<TeamMember>& members);
nlohmann::ordered_json serialize_team_summary(const TeamSummary& team);

}  // namespace brindlemoor::teams
