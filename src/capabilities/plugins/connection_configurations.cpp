#include "capabilities/plugins/connection_configurations.hpp"

#include "support/json/json_text.hpp"

namespace brindlemoor::capabilities {

using support::field;
using support::part_field;
using support::RecordReader;
using support::Tag;
using support::UnknownKeys;

const RecordReader<SignInMode>& record_reader(Tag<SignInMode>) {
  static const RecordReader<SignInMode> reader("SignInMode", UnknownKeys::ignore,
                                               {field("authMode", &SignInMode::auth_mode)});
  return reader;
}

const RecordReader<YouTubeChannelChoice>& record_reader(Tag<YouTubeChannelChoice>) {
  using R = YouTubeChannelChoice;
  static const RecordReader<R> reader(
      "YouTubeChannelChoice", UnknownKeys::ignore,
      {field("channelId", &R::channel_id), field("channelTitle", &R::channel_title),
       field("channelHandle", &R::channel_handle), field("channelThumbnailUrl", &R::channel_thumbnail_url)});
  return reader;
}

YouTubeChannelChoice youtube_channel_choice(const connectors::YouTubeChannel& channel) {
  return {.channel_id = channel.id,
          .channel_title = channel.title,
          .channel_handle = support::text_or_null(channel.handle),
          .channel_thumbnail_url = support::text_or_null(channel.thumbnail_url)};
}

const RecordReader<YouTubeConfiguration>& record_reader(Tag<YouTubeConfiguration>) {
  using R = YouTubeConfiguration;
  using C = YouTubeChannelChoice;
  static const RecordReader<R> reader(
      "YouTubeConfiguration", UnknownKeys::ignore,
      {part_field("authMode", &R::sign_in, &SignInMode::auth_mode), field("permissionPack", &R::permission_pack),
       part_field("channelId", &R::channel, &C::channel_id), part_field("channelTitle", &R::channel, &C::channel_title),
       part_field("channelHandle", &R::channel, &C::channel_handle),
       part_field("channelThumbnailUrl", &R::channel, &C::channel_thumbnail_url), field("channels", &R::channels)});
  return reader;
}

const RecordReader<GmailConfiguration>& record_reader(Tag<GmailConfiguration>) {
  using R = GmailConfiguration;
  static const RecordReader<R> reader(
      "GmailConfiguration", UnknownKeys::ignore,
      {part_field("authMode", &R::sign_in, &SignInMode::auth_mode), field("emailAddress", &R::email_address),
       field("endpoint", &R::endpoint), field("permissionPack", &R::permission_pack)});
  return reader;
}

}  // namespace brindlemoor::capabilities
