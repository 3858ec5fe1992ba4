#pragma once
// The front of an absolute URL as the URL Standard's basic parser (without a
// base URL) reads it: scheme, credentials, host and port. Whether a text
// parses at all is decided by those parts alone, since the path, query and
// fragment states of the standard never fail; so they are not read here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::platform {

struct WebUrlFront {
  std::string scheme;    // lower-cased
  std::string username;  // percent-encoded with the userinfo set, as serialised
  std::string password;  // likewise; empty means no password
  // The serialised host: a lower-case ASCII domain, a dotted IPv4 address, a
  // bracketed IPv6 address or an opaque host. None when the URL has no host.
  std::optional<std::string> host;
  std::optional<std::uint32_t> port;  // as written, default ports included
};

// None where the standard's parser returns failure.
std::optional<WebUrlFront> parse_web_url(std::string_view input);

}  // namespace brindlemoor::platform
