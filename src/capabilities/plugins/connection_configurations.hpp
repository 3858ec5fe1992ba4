#pragma once
// What a connection's stored configuration holds once the system signed it
// in: the members each sign-in sets, each described by a field table that
// writes it. Members a sign-in does not set stay as the row held them.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "connectors/youtube/youtube_channels.hpp"
#include "support/json/json_reader.hpp"

namespace brindlemoor::capabilities {

// The mode of a connection whose credential the system's own sign-in keeps.
inline constexpr std::string_view hosted_sign_in_mode = "brindlemoor-oauth";

struct SignInMode {
  std::string auth_mode{hosted_sign_in_mode};
  bool operator==(const SignInMode&) const = default;
};
const support::RecordReader<SignInMode>& record_reader(support::Tag<SignInMode>);

// The channel the tools act for, each member as the channel list held it
// (null where it held none).
struct YouTubeChannelChoice {
  nlohmann::json channel_id;
  nlohmann::json channel_title;
  nlohmann::json channel_handle;
  nlohmann::json channel_thumbnail_url;
  bool operator==(const YouTubeChannelChoice&) const = default;
};
const support::RecordReader<YouTubeChannelChoice>& record_reader(support::Tag<YouTubeChannelChoice>);

YouTubeChannelChoice youtube_channel_choice(const connectors::YouTubeChannel& channel);

struct YouTubeConfiguration {
  SignInMode sign_in;
  std::string permission_pack;
  YouTubeChannelChoice channel;
  std::vector<connectors::YouTubeChannel> channels;
  bool operator==(const YouTubeConfiguration&) const = default;
};
const support::RecordReader<YouTubeConfiguration>& record_reader(support::Tag<YouTubeConfiguration>);

struct GmailConfiguration {
  SignInMode sign_in;
  std::string email_address;
  std::string endpoint;
  std::string permission_pack;
  bool operator==(const GmailConfiguration&) const = default;
};
const support::RecordReader<GmailConfiguration>& record_reader(support::Tag<GmailConfiguration>);

}  // namespace brindlemoor::capabilities
