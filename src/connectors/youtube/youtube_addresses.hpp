#pragma once
// Which hosts the YouTube connector accepts for an upload session. The
// YouTube addresses themselves sit with the other Google addresses.

#include <string>
#include <string_view>

namespace brindlemoor::connectors {

// The domain under which Google places resumable upload sessions.
inline constexpr std::string_view google_api_domain_default = "googleapis.com";

// The host name an upload session's address must equal or end in after a
// dot: Google's API domain, or the host of BRINDLEMOOR_GOOGLE_ORIGIN when
// that stands in for Google. Lower case.
std::string google_api_domain();

}  // namespace brindlemoor::connectors
