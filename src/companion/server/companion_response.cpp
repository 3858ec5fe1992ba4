#include "companion/server/companion_response.hpp"

#include <fmt/format.h>

namespace brindlemoor::companion {

std::string_view companion_reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 410:
      return "Gone";
    case 413:
      return "Content Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Response";
  }
}

std::string companion_worker_error_response(std::uint16_t status) {
  const std::string_view message = status == 413
                                       ? "Companion request exceeds 128 KiB."
                                       : "Incomplete or unsupported HTTP request. Send JSON with Content-Length.";
  const std::string body = nlohmann::json{{"error", message}}.dump();
  return fmt::format(
      "HTTP/1.1 {} Error\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
      status, body.size(), body);
}

platform::HttpResponse companion_refusal(int status) {
  const bool own = status == 408 || status == 411 || status == 413 || status == 431;
  platform::HttpResponse answer;
  answer.wire_head = companion_worker_error_response(own ? static_cast<std::uint16_t>(status) : 400);
  return answer;
}

std::string companion_response_head(std::uint16_t status, std::string_view content_type, std::size_t body_length) {
  return fmt::format(
      "HTTP/1.1 {} {}\r\n"
      "Content-Type: {}\r\n"
      "Content-Length: {}\r\n"
      "Cache-Control: no-store\r\n"
      "Connection: close\r\n"
      "Content-Security-Policy: default-src 'self'; connect-src 'self'; img-src 'self' data:; script-src 'self'; "
      "style-src 'unsafe-inline'\r\n"
      "Cross-Origin-Opener-Policy: same-origin\r\n"
      "Cross-Origin-Resource-Policy: same-origin\r\n"
      "Permissions-Policy: camera=(), geolocation=(), microphone=()\r\n"
      "Referrer-Policy: no-referrer\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "X-Frame-Options: DENY\r\n"
      "\r\n",
      status, companion_reason_phrase(status), content_type, body_length);
}

std::string companion_json_text(nlohmann::json value) {
  if (value.is_object()) value["protocolVersion"] = 1;
  // nlohmann's objects keep their keys in byte order already.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void write_companion_response(CompanionRequest request, std::uint16_t status, std::string_view content_type,
                              std::string_view body) {
  platform::HttpResponse answer;
  answer.status = status;
  answer.wire_head = companion_response_head(status, content_type, body.size());
  answer.body = std::string(body);
  request.reply.send(std::move(answer));
}

void send_companion_json(CompanionRequest request, std::uint16_t status, nlohmann::json value) {
  const std::string body = companion_json_text(std::move(value));
  write_companion_response(std::move(request), status, "application/json; charset=utf-8", body);
}

void send_companion_error(CompanionRequest request, std::uint16_t status, std::string_view text) {
  send_companion_json(std::move(request), status, {{"error", text}});
}

}  // namespace brindlemoor::companion
