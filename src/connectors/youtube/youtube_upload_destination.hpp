#pragma once
// Where Google may send a resumable upload's bytes: only to https addresses
// under its own API domain, since they carry the user's access token.

#include <string_view>

namespace brindlemoor::connectors {

// True when `location` is visible ASCII (or tab) only, parses as an https
// URL, and its host is `domain` or a name ending in "." followed by it.
bool is_youtube_upload_destination(std::string_view location, std::string_view domain);

}  // namespace brindlemoor::connectors
