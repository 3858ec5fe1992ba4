#pragma once
// The one event-driven HTTP/1.1 server on the loopback interface, plain or over
// TLS, that the window shell and the other services answer through: its
// requests and answers, connection transport, Server-Sent Event streams, and
// the session token, host and cookie checks of who may talk to it.

#include "platform/http_server/access_control.hpp"
#include "platform/http_server/http_message.hpp"
#include "platform/http_server/loopback_http_server.hpp"
