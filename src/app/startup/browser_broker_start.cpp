#include "app/startup/browser_broker_start.hpp"

#include <fmt/format.h>

namespace brindlemoor::app {
namespace {

class RunningBrowserBroker final : public thread_runtime::BrowserBrokerService {
 public:
  explicit RunningBrowserBroker(std::shared_ptr<const browser::BrowserBroker> registry)
      : registry_(std::move(registry)) {}
  bool is_running() const override { return browser::browser_broker_running(*registry_); }

 private:
  std::shared_ptr<const browser::BrowserBroker> registry_;
};

}  // namespace

std::expected<std::unique_ptr<browser::BrowserBrokerServer>, std::string> start_application_browser_broker(
    std::shared_ptr<browser::BrowserBroker> registry, const std::filesystem::path& data_folder,
    thread_runtime::ThreadServices& threads, browser::BrokerActionHandler handler) {
  auto started = browser::start_browser_broker(registry, data_folder, std::move(handler));
  if (!started) {
    return std::unexpected(fmt::format("the browser broker could not start: {} ({})",
                                       browser::broker_error_message(started.error().kind), started.error().reason));
  }
  threads.browser_broker = std::make_shared<RunningBrowserBroker>(std::move(registry));
  return std::move(*started);
}

}  // namespace brindlemoor::app
