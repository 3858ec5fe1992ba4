#include "thread_runtime/services/capability_reload.hpp"

#include <future>
#include <memory>

namespace brindlemoor::thread_runtime {

std::expected<void, std::string> reload_thread_runtime_capabilities(ThreadServices& services,
                                                                    std::string_view thread_id,
                                                                    std::chrono::milliseconds limit) {
  auto sender = remove_thread_runtime(services, thread_id);
  if (!sender) return {};
  auto acknowledgement = std::make_shared<std::promise<void>>();
  auto acknowledged = acknowledgement->get_future();
  if (!sender->send(runtime_command::ReloadCapabilities{std::move(acknowledgement)})) {
    return std::unexpected(std::string(capability_reload_failed));
  }
  // A runtime that drops the promise unanswered breaks it: get() then throws.
  if (acknowledged.wait_for(limit) != std::future_status::ready) {
    return std::unexpected(std::string(capability_reload_failed));
  }
  try {
    acknowledged.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string(capability_reload_failed));
  }
  return {};
}

}  // namespace brindlemoor::thread_runtime
