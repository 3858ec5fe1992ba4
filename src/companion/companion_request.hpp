#pragma once
// One phone request, owned by one thread at a time: the worker that read it,
// then the dispatcher, which consumes it by answering.

#include "companion/companion_connection.hpp"
#include "companion/companion_request_head.hpp"

#include <atomic>
#include <memory>
#include <string>

namespace brindlemoor::companion {

struct CompanionRequest {
  std::string method;  // the method token as sent
  std::string path;    // the target as sent: begins with "/", query included, nothing decoded
  CompanionHeaders headers;
  std::string body;                                    // exactly Content-Length bytes
  std::unique_ptr<CompanionConnection> connection;     // releasing it closes the socket unanswered
  std::shared_ptr<const std::atomic<bool>> stop_flag;  // the accepting server's worker stop flag
};

}  // namespace brindlemoor::companion
