#pragma once
// Who may talk to a loopback server of this program: the session token, and
// requests that name this host's own loopback address (so a foreign site that
// rebinds its DNS name to 127.0.0.1 is turned away).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemoor::platform {

// 32 bytes from the system's random source, as 64 lower-case hex digits.
std::string new_session_token();

// Equal in length and content; the time taken does not depend on where the
// first difference lies.
bool tokens_equal(std::string_view presented, std::string_view expected);

// The Host header is "127.0.0.1:<port>" or "localhost:<port>" (the name
// compared without regard to case).
bool is_own_host(std::string_view host, std::uint16_t port);

// The Origin header is "http://127.0.0.1:<port>" or "http://localhost:<port>".
bool is_own_origin(std::string_view origin, std::uint16_t port);

// The credential of an "Authorization: Bearer <token>" header.
std::optional<std::string_view> bearer_token(std::string_view authorization);

// The value of the cookie `name` in a Cookie header.
std::optional<std::string_view> cookie_value(std::string_view cookie_header, std::string_view name);

// Cookies are not kept apart by port, so the name carries it: two shells on
// one machine do not overwrite each other's session.
std::string session_cookie_name(std::uint16_t port);

// "<name>=<token>; HttpOnly; SameSite=Strict; Path=/".
std::string session_cookie(std::uint16_t port, std::string_view token);

}  // namespace brindlemoor::platform
