#pragma once
// The two answer forms of the companion server: the short error answer to a
// request it could not read, and the routed answer with its fixed security
// headers. Both go out as their exact bytes and close the connection.

#include "companion/server/companion_request.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::companion {

// "OK", "Created", …; "Response" for every status without its own phrase (409 included).
std::string_view companion_reason_phrase(std::uint16_t status);

// The whole worker error answer: "HTTP/1.1 <status> Error", a plain
// "application/json" body {"error": …} and no protocol version.
std::string companion_worker_error_response(std::uint16_t status);

// The same for the server's own refusal with `status`: 408, 411, 413 and 431
// keep theirs, anything else about the head is 400.
platform::HttpResponse companion_refusal(int status);

// The head of a routed answer with its twelve lines, ended by the empty line.
std::string companion_response_head(std::uint16_t status, std::string_view content_type, std::size_t body_length);

// The compact JSON of a routed answer: keys in byte order, and an object
// carries "protocolVersion": 1.
std::string companion_json_text(nlohmann::json value);

// Hands the answer to the server, which writes it within its write time-out
// and closes the connection; a failure abandons the answer where it stands.
void write_companion_response(CompanionRequest request, std::uint16_t status, std::string_view content_type,
                              std::string_view body);

void send_companion_json(CompanionRequest request, std::uint16_t status, nlohmann::json value);

// The routed error answer {"error": text, "protocolVersion": 1}.
void send_companion_error(CompanionRequest request, std::uint16_t status, std::string_view text);

}  // namespace brindlemoor::companion
