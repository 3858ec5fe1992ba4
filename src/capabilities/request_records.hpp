#pragma once
// The request records of the skill, plug-in, binding and background-runner
// commands. Keys outside a record are refused.

#include "support/json/json_reader.hpp"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace brindlemoor::capabilities {

struct BackgroundRequest {
  bool enabled = false;
  bool operator==(const BackgroundRequest&) const = default;
};
const support::RecordReader<BackgroundRequest>& record_reader(support::Tag<BackgroundRequest>);

struct SaveSkillRequest {
  std::optional<std::string> id;
  std::string slug;
  std::string name;
  std::string description;
  std::string skill_markdown;
  bool operator==(const SaveSkillRequest&) const = default;
};
const support::RecordReader<SaveSkillRequest>& record_reader(support::Tag<SaveSkillRequest>);

struct SaveBindingsRequest {
  std::string target_kind;
  std::string target_id;
  std::vector<std::string> skill_ids;
  std::vector<std::string> plugin_ids;
  bool operator==(const SaveBindingsRequest&) const = default;
};
const support::RecordReader<SaveBindingsRequest>& record_reader(support::Tag<SaveBindingsRequest>);

struct SavePluginRequest {
  std::optional<std::string> id;
  std::string plugin_id;
  std::string name;
  std::string description;
  std::string transport;
  nlohmann::json configuration;  // required key; null is a value
  std::optional<std::string> credential;
  bool connected = false;
  bool enabled = false;
  std::string tool_policy;
  bool operator==(const SavePluginRequest&) const = default;
};
const support::RecordReader<SavePluginRequest>& record_reader(support::Tag<SavePluginRequest>);

// A remote plug-in's sign-in in the browser; a client of the user's own is
// optional.
struct ConnectRemotePluginOAuthRequest {
  std::string id;
  std::optional<std::string> client_id;
  std::optional<std::string> client_secret;
  bool operator==(const ConnectRemotePluginOAuthRequest&) const = default;
};
const support::RecordReader<ConnectRemotePluginOAuthRequest>& record_reader(
    support::Tag<ConnectRemotePluginOAuthRequest>);

// The sign-in of a built-in Google connector (Gmail or YouTube): a new
// connection without `id`, the user's own OAuth client, the permission pack
// and the tool policy. The connect operation checks the values.
struct ConnectRequest {
  std::optional<std::string> id;
  std::string client_id;  // may be empty
  std::optional<std::string> client_secret;
  std::string permission_pack;
  std::string tool_policy;
  bool operator==(const ConnectRequest&) const = default;
};
const support::RecordReader<ConnectRequest>& record_reader(support::Tag<ConnectRequest>);

}  // namespace brindlemoor::capabilities
