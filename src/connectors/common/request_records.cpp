#include "connectors/common/request_records.hpp"

namespace brindlemoor::connectors {

using support::field;
using support::RecordReader;
using support::Tag;
using support::UnknownKeys;

const RecordReader<PluginOAuthRequest>& record_reader(Tag<PluginOAuthRequest>) {
  using R = PluginOAuthRequest;
  static const RecordReader<R> reader("PluginOAuthRequest", UnknownKeys::refuse,
                                      {field("id", &R::id), field("agent", &R::agent)});
  return reader;
}

const RecordReader<SelectChannelRequest>& record_reader(Tag<SelectChannelRequest>) {
  using R = SelectChannelRequest;
  static const RecordReader<R> reader(
      "SelectChannelRequest", UnknownKeys::refuse,
      {field("id", &R::id), field("channelId", &R::channel_id), field("toolPolicy", &R::tool_policy)});
  return reader;
}

}  // namespace brindlemoor::connectors
