#include "capabilities/google/youtube_channel_choice.hpp"

#include "capabilities/plugins/connection_configurations.hpp"
#include "capabilities/store/capability_store.hpp"
#include "capabilities/store/storage_messages.hpp"
#include "connectors/youtube/youtube_channels.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"

namespace brindlemoor::capabilities {
namespace {

using nlohmann::json;

std::unexpected<std::string> choice_failure(std::string_view sentence) {
  return std::unexpected(std::string(sentence));
}

bool is_channel_tool_policy(std::string_view policy) {
  return policy == "allow" || policy == "deny" || policy == "ask";
}

// The entry's member, or null without one.
json channel_member_or_null(const json& entry, const char* name) {
  const auto found = entry.find(name);
  return found == entry.end() ? json(nullptr) : *found;
}

}  // namespace

std::expected<void, std::string> select_youtube_channel(storage::DatabaseHandle& database,
                                                        const connectors::SelectChannelRequest& request) {
  if (!support::parse_uuid(request.id) || !connectors::is_youtube_channel_id(request.channel_id) ||
      !is_channel_tool_policy(request.tool_policy)) {
    return choice_failure("The YouTube channel selection is invalid.");
  }
  auto connections = storage_result_to_message(list_plugin_connections(database));
  if (!connections) return std::unexpected(std::move(connections.error()));
  auto connection = find_youtube_connection_by_id(std::move(*connections), request.id);
  if (!connection) return choice_failure("The YouTube connection no longer exists.");
  json& configuration = connection->configuration;
  const auto channels = configuration.is_object() ? configuration.find("channels") : configuration.end();
  if (!configuration.is_object() || channels == configuration.end() || !channels->is_array()) {
    return choice_failure("The YouTube channel selection is unavailable.");
  }
  const json* chosen = nullptr;
  for (const auto& entry : *channels) {
    const auto id = entry.is_object() ? entry.find("id") : entry.end();
    if (entry.is_object() && id != entry.end() && id->is_string() && *id == request.channel_id) {
      chosen = &entry;
      break;
    }
  }
  if (chosen == nullptr) return choice_failure("The selected YouTube channel is unavailable.");
  const json entry = *chosen;
  configuration.update(support::write_record<json>(
      YouTubeChannelChoice{.channel_id = channel_member_or_null(entry, "id"),
                           .channel_title = channel_member_or_null(entry, "title"),
                           .channel_handle = channel_member_or_null(entry, "handle"),
                           .channel_thumbnail_url = channel_member_or_null(entry, "thumbnailUrl")}));
  connection->tool_policy = request.tool_policy;
  connection->updated_at = support::now_rfc3339_offset();
  return storage_result_to_message(upsert_plugin_connection(database, *connection));
}

}  // namespace brindlemoor::capabilities
