#pragma once
// The browser broker as the application starts it: on the managed session
// registry, with the handler of agents' browser actions, and announced to
// the thread runtimes so that their agents get the browser tools.

#include "browser/broker/broker.hpp"
#include "thread_runtime/services/thread_services.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace brindlemoor::app {

std::expected<std::unique_ptr<browser::BrowserBrokerServer>, std::string> start_application_browser_broker(
    std::shared_ptr<browser::BrowserBroker> registry, const std::filesystem::path& data_folder,
    thread_runtime::ThreadServices& threads, browser::BrokerActionHandler handler);

}  // namespace brindlemoor::app
