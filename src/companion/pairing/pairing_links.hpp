#pragma once
// The pairing link a phone scans: where to reach the server, the one-time
// code, and the fingerprint of the certificate the phone must pin.

#include <cstdint>
#include <string>
#include <string_view>

namespace brindlemoor::companion {

// Letters, digits and "-._~" stay; every other byte becomes "%XX" with
// upper-case hex digits.
std::string percent_encode_unreserved(std::string_view text);

// "https://<address>:<port>/#pair=<code, encoded>&cert=<fingerprint>"
std::string companion_pairing_link(std::string_view address, std::uint16_t port, std::string_view code,
                                   std::string_view fingerprint);

}  // namespace brindlemoor::companion
