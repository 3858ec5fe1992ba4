#pragma once
// The one browser redirect a sign-in's loopback listener waits for: the
// first connection decides, its request head is read with a bounded
// patience, and it is answered with one small page.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/loopback_listener.hpp"
#include "platform/process/unique_fd.hpp"

namespace brindlemoor::connectors {

enum class CallbackWaitFailure { timed_out, unreadable };

// The first connection accepted before `deadline`, polling at most `step`
// at a time (so the deadline is met within one step).
std::expected<platform::UniqueFd, CallbackWaitFailure> accept_first_callback(
    const platform::LoopbackListener& listener, std::chrono::steady_clock::time_point deadline,
    std::chrono::milliseconds step);

// The request target (path and query) of the connection's request head;
// none when the peer closes or stalls before sending one. A target that is
// not an origin-form path of visible ASCII comes back as an empty text.
std::optional<std::string> read_callback_target(int fd);

// The target's query pairs in their order, each side form-decoded ("+" is a
// space); the fragment is not part of the query.
std::vector<std::pair<std::string, std::string>> callback_query_pairs(std::string_view target);

// The target's path, up to its query.
std::string_view callback_path(std::string_view target);

using CallbackHeaders = std::vector<std::pair<std::string, std::string>>;

// One HTTP/1.1 reply with the given header fields, a Content-Length and
// "Connection: close"; false when it could not be sent whole.
bool send_callback_answer(int fd, int status, const CallbackHeaders& headers, std::string_view body);

// "http://127.0.0.1:<port>/".
std::string loopback_redirect_uri(std::uint16_t port);

// The redirect URI rebuilt from the listener's own local address; none when
// that is not an IPv4 socket address.
std::optional<std::string> listener_redirect_uri(const platform::LoopbackListener& listener);

}  // namespace brindlemoor::connectors
