// Preview windows on the installed Chromium, through their commands, with
// pages from a loopback server: creation with a debugging port, operations on
// a real page, navigation that never arrives, and removal.

#include "browser/browser_view_fakes.hpp"
#include "browser/loopback_site.hpp"
#include "browser/previews/preview_commands.hpp"
#include "browser/previews/preview_lifecycle.hpp"
#include "browser/previews/preview_state.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/eventually.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/browser/headless_chromium.hpp"
#include "support/encoding/base64.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brindlemoor::browser {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class PreviewSite : public testing::LoopbackSite {
 public:
  PreviewSite() : LoopbackSite(add_pages) {}

 private:
  static void add_pages(httplib::Server& server) {
    server.Get("/", [](const httplib::Request& request, httplib::Response& response) {
      // Reached by the name "localhost", the page sends the browser to the
      // loopback address instead.
      if (request.get_header_value("Host").starts_with("localhost")) {
        response.set_redirect("http://127.0.0.1:" + request.get_header_value("Host").substr(10) + "/");
        return;
      }
      response.set_content("<html><head><title>Preview page</title></head><body><input id='field'></body></html>",
                           "text/html");
    });
    server.Get("/log.html", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(
          "<html><body><script>for (let i = 0; i < 60; i++) console.log(i, 1, 2, 3, 4, 5, 6, 7, 8, 9);</script>"
          "</body></html>",
          "text/html");
    });
  }
};

// A port nothing listens on at the moment.
std::uint16_t unused_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool debugging_port_answers(std::uint16_t port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(std::chrono::seconds(2));
  const auto reply = client.Get("/json/version");
  return reply && reply->status == 200;
}

bool preview_processes_alive(const std::vector<pid_t>& pids) {
  for (const pid_t pid : pids) {
    if (::kill(pid, 0) == 0) return true;
  }
  return false;
}

class ChromiumPreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/chromium"))
      GTEST_SKIP() << "/usr/bin/chromium is not installed (scripts/bootstrap installs it)";
    commands.manage(previews);
    register_preview_commands(commands.table());
  }
  void TearDown() override { shut_down_previews(*previews); }

  json create(const std::string& id, json debug_port = nullptr) {
    return commands.answer("phase_two_create_preview",
                           {{"id", id},
                            {"url", site.url("")},
                            {"bounds", {{"x", 0}, {"y", 0}, {"width", 800}, {"height", 600}}},
                            {"scale", 1},
                            {"debugPort", debug_port}});
  }
  // The `data` of an operation that must succeed.
  json operation(const std::string& id, const std::string& name, const json& payload = nullptr) {
    const auto reply =
        commands.call_request("phase_two_preview_operation", {{"id", id}, {"operation", name}, {"payload", payload}});
    EXPECT_TRUE(reply.answer.ok) << name << ": " << reply.answer.json;
    const auto value = reply.value();
    return value.is_object() ? value.value("data", json()) : json();
  }
  PreviewRecord record(const std::string& id) {
    std::lock_guard lock(previews->mutex);
    return previews->previews.at(id);
  }

  PreviewSite site;
  testing::TempDir cache;
  testing::RecordingApp app;
  std::shared_ptr<PreviewState> previews = std::make_shared<PreviewState>(
      app, [this]() -> std::expected<fs::path, std::string> { return cache.path(); },
      platform::launch_headless_chromium);
  testing::CommandFixture commands;
};

TEST_F(ChromiumPreviewTest, CreateDriveAndDestroyAPreview) {
  const auto port = unused_loopback_port();
  const auto created = create("p1", port);
  const std::vector<std::string> keys = {"id",
                                         "url",
                                         "bounds",
                                         "physicalBounds",
                                         "scale",
                                         "visible",
                                         "controllerReady",
                                         "coreWebViewReady",
                                         "permissionHandlerReady",
                                         "debugPort",
                                         "readyState"};
  const auto ordered = nlohmann::ordered_json::parse(
      commands
          .call_request(
              "phase_two_update_preview",
              {{"id", "p1"}, {"bounds", created["bounds"]}, {"scale", 1}, {"visible", true}, {"focus", false}})
          .answer.json);
  std::vector<std::string> answered;
  for (const auto& [key, value] : ordered.items()) answered.push_back(key);
  EXPECT_EQ(answered, keys);
  EXPECT_EQ(created["url"], site.url("/"));
  for (const char* flag : {"visible", "controllerReady", "coreWebViewReady", "permissionHandlerReady"}) {
    EXPECT_EQ(created[flag], true) << flag;
  }
  EXPECT_EQ(created["debugPort"], port);
  EXPECT_TRUE(created["readyState"] == "interactive" || created["readyState"] == "complete");
  EXPECT_TRUE(debugging_port_answers(port));

  const auto title = operation("p1", "evaluate", {{"probe", "document-title"}});
  EXPECT_EQ(title["title"], "Preview page");
  EXPECT_EQ(title["url"], site.url("/"));
  EXPECT_TRUE(title.contains("readyState"));

  const auto picture = operation("p1", "screenshot");
  EXPECT_EQ(picture["format"], "png");
  const auto bytes = support::decode_standard_base64(picture["base64"].get<std::string>());
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->substr(1, 3), "PNG");

  EXPECT_EQ(operation("p1", "ipcIsolation"),
            json::parse(R"({"invokeAttempted":false,"capabilityDenied":true,"error":"invoke-unavailable"})"));

  // Input reaches the page: a click into the field, then text and a key.
  EXPECT_TRUE(operation("p1", "click", {{"x", 10}, {"y", 10}}).contains("released"));
  operation("p1", "type", {{"text", "hi"}});
  EXPECT_EQ(operation("p1", "key", {{"key", "a"}}), json({{"ack", json::object()}}));

  const auto logged = commands.answer("phase_two_navigate_preview", {{"id", "p1"}, {"url", site.url("/log.html")}});
  EXPECT_EQ(logged["url"], site.url("/log.html"));
  const auto entries = operation("p1", "console");
  ASSERT_EQ(entries.size(), 50u);
  EXPECT_EQ(entries.front()["args"].size(), 8u);
  EXPECT_EQ(entries.front()["args"][0], "10");
  EXPECT_EQ(entries.back()["args"][0], "59");
  EXPECT_EQ(entries.back()["level"], "log");

  // The page can neither leave for an address the URL rule refuses nor open
  // another window; a second later it is where it was.
  const auto preview = record("p1");
  const auto settled = preview.webview->call("Runtime.evaluate",
                                             {{"expression",
                                               "window.open('/'); location.href = 'file:///etc/hostname';"
                                               "new Promise(done => setTimeout(() => done(location.href), 1000))"},
                                              {"awaitPromise", true},
                                              {"returnByValue", true}},
                                             std::chrono::seconds(10));
  ASSERT_TRUE(settled.has_value());
  EXPECT_EQ((*settled)["result"]["value"], site.url("/log.html"));
  EXPECT_EQ(operation("p1", "evaluate", {{"probe", "document-title"}})["url"], site.url("/log.html"));

  const auto pids = preview.webview->process_ids();
  ASSERT_FALSE(pids.empty());
  EXPECT_EQ(commands.answer("phase_two_destroy_preview", {{"id", "p1"}}),
            json::parse(R"({"destroyed":true,"id":"p1","remaining":0})"));
  EXPECT_EQ(commands.call_request("phase_two_destroy_preview", {{"id", "p1"}}).plain_failure(), "unknown preview id");
  EXPECT_TRUE(testing::eventually([&] { return !preview_processes_alive(pids); }));
  EXPECT_TRUE(testing::disappears(preview.profile));
  EXPECT_FALSE(debugging_port_answers(port));
}

// The page of "localhost" lands on "127.0.0.1": another loopback name is
// another site, so the navigation never arrives and the record stays.
TEST_F(ChromiumPreviewTest, RedirectToAnotherLoopbackNameNeverArrives) {
  const auto created = create("p2");
  const auto redirecting = "http://localhost:" + site.url("/").substr(17);
  EXPECT_EQ(commands.call_request("phase_two_navigate_preview", {{"id", "p2"}, {"url", redirecting}}).plain_failure(),
            "preview navigation did not become ready within 15 seconds");
  const auto kept = record("p2");
  EXPECT_EQ(kept.url, created["url"]);
  EXPECT_EQ(kept.ready_state, created["readyState"].get<std::string>());
}

}  // namespace
}  // namespace brindlemoor::browser
