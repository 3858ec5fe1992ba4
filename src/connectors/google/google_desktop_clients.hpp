#pragma once
// The Google desktop OAuth clients compiled into this build (build settings
// BM_GMAIL_DESKTOP_CLIENT_ID and BM_YOUTUBE_DESKTOP_CLIENT_ID). A desktop
// client with PKCE needs no secret, so none is compiled in. Empty unless
// the build sets them.

#include <string_view>

namespace brindlemoor::connectors {

std::string_view gmail_desktop_client_id();
std::string_view youtube_desktop_client_id();

}  // namespace brindlemoor::connectors
