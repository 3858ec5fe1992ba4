#pragma once
// Pieces of a URL text in the normalised form the remote endpoint rule
// prints ("https://host[:port]/path[?query][#fragment]").

#include <string>
#include <string_view>

namespace brindlemoor::connectors {

// Scheme, host and port, without a trailing slash.
std::string url_origin(std::string_view url);

// The path, from its first slash up to the query or fragment ("/" at least).
std::string url_path(std::string_view url);

// The URL with `pairs` (already form-encoded "k=v&k=v") appended to its
// query, after any pairs it has, and before its fragment.
std::string append_query(std::string_view url, std::string_view pairs);

}  // namespace brindlemoor::connectors
