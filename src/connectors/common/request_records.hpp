#pragma once
// The request records of the connector commands: a plug-in's sign-in through
// an agent's own tool and the choice of a YouTube channel.

#include "records/agent_kind.hpp"
#include "support/json/json_reader.hpp"

#include <string>

namespace brindlemoor::connectors {

struct PluginOAuthRequest {
  std::string id;
  agents::AgentKind agent = agents::AgentKind::Codex;
  bool operator==(const PluginOAuthRequest&) const = default;
};
const support::RecordReader<PluginOAuthRequest>& record_reader(support::Tag<PluginOAuthRequest>);

struct SelectChannelRequest {
  std::string id;
  std::string channel_id;
  std::string tool_policy;
  bool operator==(const SelectChannelRequest&) const = default;
};
const support::RecordReader<SelectChannelRequest>& record_reader(support::Tag<SelectChannelRequest>);

}  // namespace brindlemoor::connectors
