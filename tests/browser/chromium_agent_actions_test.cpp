// Agents' browser actions end to end: posted to a running broker, carried
// out by the installed Chromium on a page from a run worktree's preview.

#include "browser/broker/browser_broker_server.hpp"
#include "browser/browser_view_fakes.hpp"
#include "browser/tool_server/browser_tool_server.hpp"
#include "browser/views/agent_console_script.hpp"
#include "browser/views/native_browser_request.hpp"
#include "fixtures/raw_http.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/browser/headless_chromium.hpp"
#include "support/encoding/base64.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace brindlemoor::browser {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view agent_action_failed_body = R"({"error":"The browser action failed."})";

constexpr std::string_view agent_counter_page = R"HTML(<!doctype html>
<html><head><title>Counter</title></head><body>
<p id="count">Clicks: 0</p>
<button id="go" onclick="document.getElementById('count').textContent = 'Clicks: ' + (++window.clicks)">Go</button>
<input id="name" placeholder="Your name">
<select id="pick"><option>one</option></select>
<div id="edit" contenteditable="true">old text</div>
<div id="plain">plain text</div>
<div id="spaced id" tabindex="0">spaced</div>
<pre>top






bottom</pre>
<script>
window.clicks = 0;
console.log('ready');
console.info('two', 2);
console.warn({a: 1});
</script>
</body></html>
)HTML";

class ChromiumAgentActions : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/chromium"))
      GTEST_SKIP() << "/usr/bin/chromium is not installed (scripts/bootstrap installs it)";
    worktree = data.path() / "worktrees" / "run-a";
    fs::create_directories(worktree);
    std::ofstream(worktree / "index.html") << agent_counter_page;
    auto started = start_browser_broker(registry, data.path(), make_native_browser_request_handler(manager));
    ASSERT_TRUE(started) << started.error().reason;
    broker = std::move(*started);
  }
  void TearDown() override {
    if (broker) stop_browser_broker(*broker);
    shut_down_browser_manager(*manager);
  }

  std::uint16_t port() const { return broker->state().port; }

  testing::RawAnswer post_action(json body, const std::string& on_session, const fs::path& root) {
    body["session"] = on_session;
    body["root"] = root.string();
    return testing::raw_exchange(
        port(), {"POST",
                 "/action",
                 {{"Authorization", "Bearer " + broker->state().token}, {"Content-Type", "application/json"}},
                 body.dump(),
                 std::nullopt});
  }
  testing::RawAnswer act(json body) { return post_action(std::move(body), session, worktree); }

  // The answer's JSON with its members in the order they were written.
  static ordered_json reply_of(const testing::RawAnswer& answer) {
    return ordered_json::parse(answer.body, nullptr, false);
  }
  std::string message_of(json body) {
    const auto answer = act(std::move(body));
    if (answer.status != 200) return "status " + std::to_string(answer.status) + ": " + answer.body;
    return reply_of(answer).value("message", "");
  }

  std::string preview_root() const {
    return "http://127.0.0.1:" + std::to_string(port()) + "/preview/" + session + "/" + broker->state().preview_token +
           "/";
  }

  // Evaluates in the page's own world, as the page's scripts would.
  json in_page(const std::string& expression) {
    auto view = find_live_browser_view(*manager, *support::parse_uuid(session));
    if (!view) return "no view";
    auto answer = call_devtools_method(*(*view)->surface, make_evaluate_command(expression));
    if (!answer) return "failed";
    return read_evaluate_value(*answer).value_or("no value");
  }

  ordered_json snapshot() {
    const auto answer = act({{"action", "snapshot"}});
    EXPECT_EQ(answer.status, 200) << answer.body;
    return reply_of(answer);
  }

  static const ordered_json* interactive(const ordered_json& reply, std::string_view selector) {
    for (const auto& entry : reply["snapshot"]["interactives"]) {
      if (entry.value("selector", "") == selector) return &entry;
    }
    return nullptr;
  }

  static std::vector<std::string> keys_of(const ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
  }

  testing::TempDir data;
  fs::path worktree;
  testing::RecordingApp app;
  std::shared_ptr<BrowserManager> manager =
      std::make_shared<BrowserManager>(app, data.path(), support::new_uuid_v4(), platform::launch_headless_chromium);
  std::shared_ptr<BrowserBroker> registry = std::make_shared<BrowserBroker>();
  std::unique_ptr<BrowserBrokerServer> broker;
  std::string session = support::new_uuid_text();
};

TEST_F(ChromiumAgentActions, OpenClickTypeSnapshotAndConsoleWorkOnThePreview) {
  const auto opened = act({{"action", "open"}});
  ASSERT_EQ(opened.status, 200) << opened.body;
  const auto open_reply = reply_of(opened);
  EXPECT_EQ(open_reply["message"], "Opened " + preview_root() + ".");
  EXPECT_EQ(open_reply["url"], preview_root());
  EXPECT_EQ(open_reply["title"], "Counter");
  EXPECT_EQ(keys_of(open_reply), (std::vector<std::string>{"message", "title", "url"}));

  EXPECT_EQ(message_of({{"action", "click"}, {"selector", "#go"}}), "Clicked #go.");
  EXPECT_EQ(message_of({{"action", "type"}, {"selector", "#name"}, {"text", "Ada"}}), "Entered text in #name.");
  EXPECT_EQ(message_of({{"action", "type"}, {"selector", "#edit"}, {"text", "new text"}}), "Entered text in #edit.");

  const auto reply = snapshot();
  EXPECT_EQ(reply["message"], "Captured the DOM snapshot and current page image.");
  EXPECT_EQ(keys_of(reply), (std::vector<std::string>{"imageBase64", "message", "snapshot", "title", "url"}));
  EXPECT_EQ(keys_of(reply["snapshot"]),
            (std::vector<std::string>{"bodyText", "interactives", "scroll", "title", "url", "viewport"}));
  const auto image = support::decode_standard_base64(reply.value("imageBase64", ""));
  ASSERT_TRUE(image && image->size() > 4);
  EXPECT_EQ(image->substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(image->substr(image->size() - 2), "\xFF\xD9");

  const std::string body_text = reply["snapshot"]["bodyText"];
  EXPECT_NE(body_text.find("Clicks: 1"), std::string::npos) << body_text;
  EXPECT_NE(body_text.find("new text"), std::string::npos) << body_text;
  // Six line breaks in a row come out as two.
  EXPECT_NE(body_text.find("top\n\nbottom"), std::string::npos) << body_text;
  const auto* go = interactive(reply, "#go");
  ASSERT_NE(go, nullptr) << reply["snapshot"].dump();
  EXPECT_EQ((*go)["name"], "Go");
  EXPECT_EQ((*go)["role"], "button");
  const auto* name = interactive(reply, "#name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ((*name)["value"], "Ada");
  EXPECT_NE(interactive(reply, "#spaced\\ id"), nullptr) << "an id's space is escaped";

  // A second injection of the capture wraps nothing again: one call, one entry.
  EXPECT_EQ(in_page(std::string(agent_console_capture_script())), true);
  in_page("console.log('once'), 1");
  const auto console = act({{"action", "console"}});
  ASSERT_EQ(console.status, 200) << console.body;
  const auto console_reply = reply_of(console);
  EXPECT_EQ(console_reply["message"], "Read recent console messages.");
  EXPECT_EQ(console_reply["console"], ordered_json::parse(R"([{"args":"ready","level":"log"},)"
                                                          R"({"args":"two 2","level":"info"},)"
                                                          R"({"args":"{\"a\":1}","level":"warn"},)"
                                                          R"({"args":"once","level":"log"}])"));

  in_page(
      "for (let i = 0; i < 250; i++) console.log('line', i); const loop = {}; loop.self = loop; "
      "console.error(loop), 1");
  const auto many = reply_of(act({{"action", "console"}}))["console"];
  ASSERT_EQ(many.size(), 200u);
  EXPECT_EQ(many.front()["args"], "line 51");
  EXPECT_EQ(many.back(), ordered_json::parse(R"({"args":"[unserializable]","level":"error"})"));
}

TEST_F(ChromiumAgentActions, ParametersAreBoundedAsTheMessagesShow) {
  const std::pair<json, std::string> cases[] = {
      {{{"action", "scroll"}}, "Scrolled by 0, 600."},
      {{{"action", "scroll"}, {"x", 1000000000}}, "Scrolled by 20000, 600."},
      {{{"action", "scroll"}, {"x", -20000}, {"y", 20000}}, "Scrolled by -20000, 20000."},
      {{{"action", "resize"}, {"width", 100}, {"height", 100}}, "Viewport resized to 320 \u00d7 240."},
      {{{"action", "resize"}, {"width", 1280.4}, {"height", 719.5}}, "Viewport resized to 1280 \u00d7 720."},
      {{{"action", "wait"}, {"milliseconds", 2.5}}, "Waited 3 ms."},
      {{{"action", "move"}, {"x", -5}, {"y", 5000}}, "Moved the pointer to 0, 2160."},
      {{{"action", "move"}}, "Moved the pointer to 0, 0."},
      {{{"action", "key"}, {"key", std::string(40, 'k')}}, "Pressed " + std::string(40, 'k') + "."},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(message_of(body), expected) << body.dump();
  EXPECT_EQ(in_page("[innerWidth, innerHeight]"), json({1280, 720}));
}

TEST_F(ChromiumAgentActions, EveryRefusalAnswersTheActionFailed) {
  ASSERT_EQ(act({{"action", "open"}}).status, 200);
  const std::string other_preview = "http://127.0.0.1:" + std::to_string(port()) + "/preview/" +
                                    support::new_uuid_text() + "/" + broker->state().preview_token + "/";
  const json refused[] = {
      {{"action", "snapshot"}, {"selector", "#go"}},
      {{"action", "navigate"}},
      {{"action", "move"}, {"selector", nullptr}},
      {{"action", "type"}, {"selector", "#name"}, {"text", std::string(20'001, 't')}},
      {{"action", "key"}, {"key", std::string(41, 'k')}},
      {{"action", "click"}, {"selector", "#missing"}},
      {{"action", "click"}, {"selector", "##("}},
      {{"action", "type"}, {"selector", "#pick"}, {"text", "x"}},
      {{"action", "type"}, {"selector", "#plain"}, {"text", "x"}},
      {{"action", "navigate"}, {"url", "file:///etc/hostname"}},
      {{"action", "navigate"}, {"url", "http://example.com"}},
      {{"action", "navigate"}, {"url", other_preview}},
  };
  for (const auto& body : refused) {
    const auto answer = act(body);
    EXPECT_EQ(answer.status, 500) << body.dump().substr(0, 120);
    EXPECT_EQ(answer.body, agent_action_failed_body);
  }
  // Nothing of that moved the page.
  EXPECT_EQ(in_page("location.href"), preview_root());
}

TEST_F(ChromiumAgentActions, CloseEndsTheBrowserAndForgetsTheWorktreeSession) {
  ASSERT_EQ(act({{"action", "open"}}).status, 200);
  const auto id = *support::parse_uuid(session);
  ASSERT_TRUE(find_live_browser_view(*manager, id));
  const auto preview = [&] {
    return testing::raw_exchange(port(),
                                 {"GET", preview_root().substr(preview_root().find("/preview/")), {}, {}, std::nullopt})
        .status;
  };
  EXPECT_EQ(preview(), 200);

  const auto closed = act({{"action", "close"}});
  EXPECT_EQ(closed.status, 200);
  EXPECT_EQ(closed.body, R"({"message":"Browser session closed."})");
  EXPECT_FALSE(find_live_browser_view(*manager, id));
  EXPECT_EQ(preview(), 404);
  // A session without a browser closes too.
  EXPECT_EQ(act({{"action", "close"}}).body, R"({"message":"Browser session closed."})");
}

TEST_F(ChromiumAgentActions, AgentsToolServerOpensThePreviewWithItsTokenRedacted) {
  ::setenv("BRINDLEMOOR_BROWSER_STATE_FILE", (data.path() / "browser-broker.json").c_str(), 1);
  ::setenv("BRINDLEMOOR_BROWSER_SESSION", session.c_str(), 1);
  ::setenv("BRINDLEMOOR_BROWSER_ROOT", worktree.c_str(), 1);
  const auto line = answer_browser_mcp_line(
      R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"browser_open","arguments":{"target":"preview"}}})");
  ASSERT_TRUE(line);
  const auto answer = json::parse(*line);
  std::string text;
  for (const auto& item : answer["result"]["content"]) {
    if (item["type"] == "text") text = item["text"];
  }
  const std::string expected =
      "Opened http://127.0.0.1:" + std::to_string(port()) + "/preview/" + session + "/[redacted]/.";
  EXPECT_TRUE(text.starts_with(expected)) << *line;
}

}  // namespace
}  // namespace brindlemoor::browser
