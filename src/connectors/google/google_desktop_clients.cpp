#include "connectors/google/google_desktop_clients.hpp"

#ifndef BM_GMAIL_DESKTOP_CLIENT_ID
#define BM_GMAIL_DESKTOP_CLIENT_ID ""
#endif
#ifndef BM_YOUTUBE_DESKTOP_CLIENT_ID
#define BM_YOUTUBE_DESKTOP_CLIENT_ID ""
#endif

namespace brindlemoor::connectors {

std::string_view gmail_desktop_client_id() { return BM_GMAIL_DESKTOP_CLIENT_ID; }

std::string_view youtube_desktop_client_id() { return BM_YOUTUBE_DESKTOP_CLIENT_ID; }

}  // namespace brindlemoor::connectors
