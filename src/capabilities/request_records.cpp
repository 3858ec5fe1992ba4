#include "capabilities/request_records.hpp"

namespace brindlemoor::capabilities {

using support::field;
using support::RecordReader;
using support::Tag;
using support::UnknownKeys;

const RecordReader<BackgroundRequest>& record_reader(Tag<BackgroundRequest>) {
  static const RecordReader<BackgroundRequest> reader("BackgroundRequest", UnknownKeys::refuse,
                                                      {field("enabled", &BackgroundRequest::enabled)});
  return reader;
}

const RecordReader<SaveSkillRequest>& record_reader(Tag<SaveSkillRequest>) {
  using R = SaveSkillRequest;
  static const RecordReader<R> reader(
      "SaveSkillRequest", UnknownKeys::refuse,
      {field("id", &R::id), field("slug", &R::slug), field("name", &R::name), field("description", &R::description),
       field("skillMarkdown", &R::skill_markdown)});
  return reader;
}

const RecordReader<SaveBindingsRequest>& record_reader(Tag<SaveBindingsRequest>) {
  using R = SaveBindingsRequest;
  static const RecordReader<R> reader("SaveBindingsRequest", UnknownKeys::refuse,
                                      {field("targetKind", &R::target_kind), field("targetId", &R::target_id),
                                       field("skillIds", &R::skill_ids), field("pluginIds", &R::plugin_ids)});
  return reader;
}

const RecordReader<SavePluginRequest>& record_reader(Tag<SavePluginRequest>) {
  using R = SavePluginRequest;
  static const RecordReader<R> reader(
      "SavePluginRequest", UnknownKeys::refuse,
      {field("id", &R::id), field("pluginId", &R::plugin_id), field("name", &R::name),
       field("description", &R::description), field("transport", &R::transport),
       field("configuration", &R::configuration), field("credential", &R::credential),
       field("connected", &R::connected), field("enabled", &R::enabled), field("toolPolicy", &R::tool_policy)});
  return reader;
}

const RecordReader<ConnectRemotePluginOAuthRequest>& record_reader(Tag<ConnectRemotePluginOAuthRequest>) {
  using R = ConnectRemotePluginOAuthRequest;
  static const RecordReader<R> reader(
      "ConnectRemotePluginOAuthRequest", UnknownKeys::refuse,
      {field("id", &R::id), field("clientId", &R::client_id), field("clientSecret", &R::client_secret)});
  return reader;
}

const RecordReader<ConnectRequest>& record_reader(Tag<ConnectRequest>) {
  using R = ConnectRequest;
  static const RecordReader<R> reader(
      "ConnectRequest", UnknownKeys::refuse,
      {field("id", &R::id), field("clientId", &R::client_id), field("clientSecret", &R::client_secret),
       field("permissionPack", &R::permission_pack), field("toolPolicy", &R::tool_policy)});
  return reader;
}

}  // namespace brindlemoor::capabilities
