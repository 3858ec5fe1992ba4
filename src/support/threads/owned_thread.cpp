#include "support/threads/owned_thread.hpp"

#include "support/threads/thread_name.hpp"

#include <string>

namespace brindlemoor::support {

void detail::run_owned_body(std::string_view name, std::move_only_function<void(std::stop_token)>& body,
                            std::stop_token stop) {
  name_current_thread(name);
  try {
    body(std::move(stop));
  } catch (...) {  // NOLINT(bugprone-empty-catch): one failed piece of work is not the process's end
  }
  body = nullptr;
}

OwnedThread::OwnedThread(std::string_view name, std::move_only_function<void(std::stop_token)> body) : stop_() {
  thread_ = std::thread([name = std::string(name), body = std::move(body), stop = stop_.get_token()]() mutable {
    detail::run_owned_body(name, body, std::move(stop));
  });
}

}  // namespace brindlemoor::support
