#include "platform/browser/devtools_pipe.hpp"

#include "platform/process/pipe.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace brindlemoor::platform {
namespace {

using nlohmann::json;

// The browser's side of the pipe: reads NUL-delimited commands and answers
// each as `reply` says, before or after events of its own.
class FakeBrowserEnd {
 public:
  FakeBrowserEnd() {
    auto commands = make_pipe();
    auto answers = make_pipe();
    commands_ = std::move(commands->read);
    answers_ = std::move(answers->write);
    to_browser = std::move(commands->write);
    from_browser = std::move(answers->read);
  }

  void serve(std::function<std::vector<json>(const json&)> reply) {
    thread_ = std::thread([this, reply = std::move(reply)] {
      std::string pending;
      char buffer[4096];
      for (ssize_t got; (got = ::read(commands_.get(), buffer, sizeof buffer)) > 0;) {
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\0')) != std::string::npos; pending.erase(0, end + 1)) {
          for (const auto& message : reply(json::parse(pending.substr(0, end)))) {
            const std::string text = message.dump() + std::string(1, '\0');
            if (::write(answers_.get(), text.data(), text.size()) < 0) return;
          }
        }
      }
    });
  }
  // The browser goes: its end of both pipes closes.
  void vanish() { answers_.reset(); }
  ~FakeBrowserEnd() {
    answers_.reset();
    if (thread_.joinable()) thread_.join();
  }

  UniqueFd to_browser;
  UniqueFd from_browser;

 private:
  UniqueFd commands_;
  UniqueFd answers_;
  std::thread thread_;
};

TEST(DevToolsPipe, RoutesAnswersByIdAndEventsToTheHandler) {
  FakeBrowserEnd browser;
  browser.serve([](const json& command) -> std::vector<json> {
    const auto id = command["id"];
    if (command["method"] == "Broken.method") return {{{"id", id}, {"error", {{"code", -32601}}}}};
    if (command["method"] == "Silent.method") return {};
    json answer = {{"id", id}, {"result", {{"echo", command["params"]}}}};
    if (command.contains("sessionId")) answer["sessionId"] = command["sessionId"];
    // An event first: the reader hands it on and still finds the answer's caller.
    return {{{"method", "Page.frameStoppedLoading"}, {"params", {{"frameId", "F"}}}, {"sessionId", "S"}}, answer};
  });
  std::mutex mutex;
  std::vector<DevToolsEvent> events;
  DevToolsPipe pipe(std::move(browser.to_browser), std::move(browser.from_browser), [&](const DevToolsEvent& event) {
    std::lock_guard lock(mutex);
    events.push_back(event);
  });

  EXPECT_EQ(pipe.call("Page.navigate", {{"url", "about:blank"}}, "S", std::chrono::seconds(10)),
            json({{"echo", {{"url", "about:blank"}}}}));
  EXPECT_EQ(pipe.call("Broken.method", json::object(), {}, std::chrono::seconds(10)),
            std::unexpected(DevToolsFailure::transport));
  EXPECT_EQ(pipe.call("Silent.method", json::object(), {}, std::chrono::milliseconds(50)),
            std::unexpected(DevToolsFailure::timeout));
  {
    std::lock_guard lock(mutex);
    ASSERT_GE(events.size(), 1U);
    EXPECT_EQ(events[0].method, "Page.frameStoppedLoading");
    EXPECT_EQ(events[0].session_id, "S");
    EXPECT_EQ(events[0].params, json({{"frameId", "F"}}));
  }
}

TEST(DevToolsPipe, APostHearsWhetherItsCommandSucceededAndMaySendFromThere) {
  FakeBrowserEnd browser;
  browser.serve([](const json& command) -> std::vector<json> {
    if (command["method"] == "Broken.method") return {{{"id", command["id"]}, {"error", {{"code", -32601}}}}};
    return {{{"id", command["id"]}, {"result", json::object()}}};
  });
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, bool> heard;
  const auto hear = [&](std::string method) {
    return [&, method](bool succeeded) {
      std::lock_guard lock(mutex);
      heard.emplace(method, succeeded);
      changed.notify_all();
    };
  };
  DevToolsPipe pipe(std::move(browser.to_browser), std::move(browser.from_browser), nullptr);
  ASSERT_TRUE(pipe.post("Fetch.enable", json::object(), "S", [&](bool succeeded) {
    hear("Fetch.enable")(succeeded);
    pipe.post("Follow.up", json::object(), "S", hear("Follow.up"));
  }));
  ASSERT_TRUE(pipe.post("Broken.method", json::object(), {}, hear("Broken.method")));
  std::unique_lock lock(mutex);
  changed.wait_for(lock, std::chrono::seconds(30), [&] { return heard.size() == 3; });
  EXPECT_EQ(heard, (std::map<std::string, bool>{{"Broken.method", false}, {"Fetch.enable", true}, {"Follow.up", true}}));
}

TEST(DevToolsPipe, ABrowserThatGoesFailsTheCallsWaitingForIt) {
  FakeBrowserEnd browser;
  browser.serve([&](const json&) -> std::vector<json> {
    browser.vanish();
    return {};
  });
  DevToolsPipe pipe(std::move(browser.to_browser), std::move(browser.from_browser), nullptr);
  EXPECT_EQ(pipe.call("Browser.getVersion", json::object(), {}, std::chrono::seconds(30)),
            std::unexpected(DevToolsFailure::transport));
  EXPECT_FALSE(pipe.connected());
  EXPECT_EQ(pipe.call("Browser.getVersion", json::object(), {}, std::chrono::seconds(30)),
            std::unexpected(DevToolsFailure::setup));
  EXPECT_FALSE(pipe.post("Browser.close", json::object(), {}));
}

}  // namespace
}  // namespace brindlemoor::platform
