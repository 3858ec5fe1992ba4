#pragma once
// One phone request as the dispatcher routes it, with the way back to the
// phone's connection. It is consumed by answering; dropped unanswered, the
// server answers it for the routes.

#include "platform/http_server/loopback_http_server.hpp"

#include <string>
#include <utility>
#include <vector>

namespace brindlemoor::companion {

using CompanionHeaders = std::vector<std::pair<std::string, std::string>>;

struct CompanionRequest {
  std::string method;  // the method token as sent
  std::string path;    // the target as sent: begins with "/", query included, nothing decoded
  CompanionHeaders headers;
  std::string body;  // exactly Content-Length bytes
  platform::HttpReply reply;
};

}  // namespace brindlemoor::companion
