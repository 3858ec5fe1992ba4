#pragma once
// An absolute URL as the URL Standard's basic parser (without a base URL)
// reads it, and its serialisation. Every part of the program that reads or
// writes a URL goes through this one reader, so they all agree on what a URL
// means.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::platform {

struct WebUrl {
  std::string scheme;    // lower-cased
  std::string username;  // percent-encoded with the userinfo set, as serialised
  std::string password;  // likewise; empty means no password
  // The serialised host: a lower-case ASCII domain, a dotted IPv4 address, a
  // bracketed IPv6 address or an opaque host. None when the URL has no host.
  std::optional<std::string> host;
  std::optional<std::uint32_t> port;  // as written, default ports included
  // The path segments, percent-encoded and with dot segments applied; for a
  // URL that cannot be a base ("data:text/html,x") the single opaque path.
  std::vector<std::string> path;
  bool opaque_path = false;
  std::optional<std::string> query;     // percent-encoded, without its "?"
  std::optional<std::string> fragment;  // percent-encoded, without its "#"
};

// None where the standard's parser returns failure.
std::optional<WebUrl> parse_web_url(std::string_view input);

// The standard's serialisation: a default port is left out.
std::string serialize_web_url(const WebUrl& url);

// The port a URL of this scheme uses when it writes none.
std::optional<std::uint32_t> default_port(std::string_view scheme);

// The local path of a file URL, percent-decoded, as text: none for another
// scheme or a host other than the local one. The text may hold any byte,
// NUL included; callers that open it check it as they check any path.
std::optional<std::string> file_url_to_path(const WebUrl& url);

// The file URL of an absolute local path; none for a relative path.
std::optional<WebUrl> path_to_file_url(const std::filesystem::path& path);

}  // namespace brindlemoor::platform
