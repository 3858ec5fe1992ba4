#pragma once
// The one browser redirect a sign-in's loopback listener waits for, served by
// the program's HTTP server: the first request decides and is answered with
// one small page, while a browser's idle or speculative connections beside it
// neither hold it up nor decide it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http_server/loopback_http_server.hpp"
#include "platform/net/loopback_listener.hpp"

namespace brindlemoor::connectors {

enum class CallbackWaitFailure { timed_out, unreadable, cancelled };

// What the deciding request is answered with; none closes it unanswered.
using CallbackDecision = std::optional<platform::HttpResponse>;

// Decides the first request from its target (path and query as sent), or
// from an empty text when that is not an origin-form path of visible ASCII.
// Runs once, on the server's thread: it must not block.
using CallbackDecider = std::function<CallbackDecision(std::string_view target)>;

// A browser opens a few connections at most, and sends nothing worth a body.
platform::HttpServerLimits callback_server_limits();

// Serves `listener` until its first request is decided (then `decide` has
// run and its answer is on its way), `deadline` passes or `cancel` is
// requested, whichever comes first. Later requests close unanswered.
std::expected<void, CallbackWaitFailure> serve_first_callback(
    const platform::LoopbackListener& listener, std::chrono::steady_clock::time_point deadline, std::stop_token cancel,
    const CallbackDecider& decide, const platform::HttpServerLimits& limits = callback_server_limits());

// The target's query pairs in their order, each side form-decoded ("+" is a
// space); the fragment is not part of the query.
std::vector<std::pair<std::string, std::string>> callback_query_pairs(std::string_view target);

// The target's path, up to its query.
std::string_view callback_path(std::string_view target);

using CallbackHeaders = std::vector<std::pair<std::string, std::string>>;

// One HTTP/1.1 reply with the given header fields, a Content-Length and
// "Connection: close", written byte for byte as given.
platform::HttpResponse callback_answer(int status, const CallbackHeaders& headers, std::string body);

// "http://127.0.0.1:<port>/".
std::string loopback_redirect_uri(std::uint16_t port);

// The redirect URI rebuilt from the listener's own local address; none when
// that is not an IPv4 socket address.
std::optional<std::string> listener_redirect_uri(const platform::LoopbackListener& listener);

}  // namespace brindlemoor::connectors
