#pragma once
// Switching a YouTube connection to another of the channels found when it
// was connected, without signing in again.

#include <expected>
#include <string>

#include "connectors/common/request_records.hpp"
#include "storage/engine/database.hpp"

namespace brindlemoor::capabilities {

// Makes the chosen channel the connected one and sets the tool policy. The
// stored credential and Google are not touched.
std::expected<void, std::string> select_youtube_channel(storage::DatabaseHandle& database,
                                                        const connectors::SelectChannelRequest& request);

}  // namespace brindlemoor::capabilities
