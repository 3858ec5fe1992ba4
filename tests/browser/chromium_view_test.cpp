// Browser views on the installed Chromium, with pages from a loopback
// server: what the user's and the agents' views let a page do.

#include "browser/browser_view_fakes.hpp"
#include "browser/loopback_site.hpp"
#include "browser/views/browser_manager.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/browser/headless_chromium.hpp"
#include "platform/process_test_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

namespace brindlemoor::browser {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::disappears;
using testing::RecordingApp;

const std::string long_title(400, 'T');

// The pages: a start page with every kind of link a page may try, and a
// second page to follow.
class FixtureSite : public testing::LoopbackSite {
 public:
  FixtureSite() : LoopbackSite(add_pages) {}

 private:
  static void add_pages(httplib::Server& server) {
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><head><title>" + long_title +
                               "</title></head><body>"
                               "<a id='next' href='/two.html'>next</a>"
                               "<a id='download' href='/file.bin' download>download</a>"
                               "<a id='file' href='file:///etc/hostname'>file</a>"
                               "<a id='public' href='http://example.com/'>public</a>"
                               "</body></html>",
                           "text/html");
    });
    server.Get("/two.html", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><head><title>Two</title></head><body>two</body></html>", "text/html");
    });
    server.Get("/file.bin", [](const httplib::Request&, httplib::Response& response) {
      response.set_header("Content-Disposition", "attachment; filename=\"fixture-download.bin\"");
      response.set_content("data", "application/octet-stream");
    });
  }
};

class ChromiumViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/chromium"))
      GTEST_SKIP() << "/usr/bin/chromium is not installed (scripts/bootstrap installs it)";
  }
  void TearDown() override {
    if (manager) shut_down_browser_manager(*manager);
  }

  // Evaluates in the view's page and answers the value.
  json evaluate(const support::Uuid& id, const std::string& expression, bool await_promise = false) {
    auto view = find_live_browser_view(*manager, id);
    if (!view) return "no view";
    auto answer =
        call_devtools_method(*(*view)->surface, make_evaluate_command(expression, std::nullopt, await_promise));
    if (!answer) return "failed";
    return read_evaluate_value(*answer).value_or("no value");
  }

  // Gives the page a moment to do what a click may have started.
  json evaluate_after_settling(const support::Uuid& id, const std::string& expression) {
    return evaluate(id, "new Promise(done => setTimeout(() => done(" + expression + "), 1000))", true);
  }

  std::vector<pid_t> processes(const support::Uuid& id) {
    auto view = find_live_browser_view(*manager, id);
    return view ? (*view)->surface->process_ids() : std::vector<pid_t>{};
  }

  testing::TempDir data;
  RecordingApp app;
  std::shared_ptr<BrowserManager> manager =
      std::make_shared<BrowserManager>(app, data.path(), support::new_uuid_v4(), platform::launch_headless_chromium);
};

// The inodes of the sockets listening on TCP on this machine.
std::set<std::string> listening_socket_inodes() {
  std::set<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmit, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmit >> uid >> timeout >> inode;
      if (state == "0A") inodes.insert(inode);
    }
  }
  return inodes;
}

bool listens_on_tcp(const std::vector<pid_t>& pids) {
  const auto listening = listening_socket_inodes();
  for (const pid_t pid : pids) {
    std::error_code ignored;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
      const auto target = fs::read_symlink(fd.path(), ignored).string();
      if (target.starts_with("socket:[") && listening.contains(target.substr(8, target.size() - 9))) return true;
    }
  }
  return false;
}

bool any_alive(const std::vector<pid_t>& pids) {
  for (const pid_t pid : pids) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto end = text.rfind(')');
    if (end != std::string::npos && end + 2 < text.size() && text[end + 2] != 'Z') return true;
  }
  return false;
}

// A killed process may take a moment to end: within 20 seconds.
bool all_end(const std::vector<pid_t>& pids) {
  for (int i = 0; i < 400 && any_alive(pids); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return !any_alive(pids);
}

TEST_F(ChromiumViewTest, BlankUserViewAnswersItsStateAndEndsWithoutTrace) {
  const auto id = support::new_uuid_v4();
  const auto state = run_create_browser_view(manager, support::to_string(id), "about:blank");
  ASSERT_TRUE(state.has_value()) << state.error().message;
  const std::string expected = R"({"canGoBack":false,"canGoForward":false,"designMode":false,"error":null,"id":")" +
                               support::to_string(id) +
                               R"(","loading":false,"selection":null,"title":"","url":"about:blank"})";
  EXPECT_EQ(serialize_browser_view_state(*state), expected);
  const auto event = app.wait_for_event([](const auto&) { return true; });
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->payload, expected);
  EXPECT_EQ(event->window, "main");

  const auto pids = processes(id);
  ASSERT_FALSE(pids.empty());
  EXPECT_FALSE(listens_on_tcp(pids));
  const auto profile = (*find_live_browser_view(*manager, id))->profile;

  EXPECT_TRUE(destroy_browser_view_by_id(*manager, support::to_string(id)).has_value());
  EXPECT_TRUE(all_end(pids));
  EXPECT_TRUE(disappears(profile));
  EXPECT_TRUE(destroy_browser_view_by_id(*manager, support::to_string(id)).has_value());
}

// The browser is ended, not asked to quit, so it never clears what it put
// in the temporary folder: nothing of it may land in the shared one.
TEST_F(ChromiumViewTest, AClosedViewLeavesNothingInTheTemporaryFolder) {
  testing::TempDir temporary;
  testing::ScopedEnvironment tmpdir("TMPDIR", temporary.path().string());
  for (int launch = 0; launch < 2; ++launch) {
    const auto id = support::new_uuid_v4();
    ASSERT_TRUE(run_create_browser_view(manager, support::to_string(id), "about:blank").has_value());
    const auto pids = processes(id);
    const auto profile = (*find_live_browser_view(*manager, id))->profile;
    ASSERT_TRUE(destroy_browser_view_by_id(*manager, support::to_string(id)).has_value());
    EXPECT_TRUE(all_end(pids));
    EXPECT_TRUE(disappears(profile));
  }
  EXPECT_TRUE(fs::is_empty(temporary.path()));
}

TEST_F(ChromiumViewTest, UserViewFollowsItsPageAndKeepsThePageInBounds) {
  FixtureSite site;
  const auto id = support::new_uuid_v4();
  const auto state = run_create_browser_view(manager, support::to_string(id), site.url());
  ASSERT_TRUE(state.has_value()) << state.error().message;
  EXPECT_TRUE(state->loading);

  const auto loaded = app.wait_for_event([&](const testing::EmittedEvent& event) {
    const auto payload = json::parse(event.payload);
    return payload["url"] == site.url() && payload["title"] == std::string(300, 'T') && payload["loading"] == false;
  });
  EXPECT_TRUE(loaded.has_value()) << "the page's address and cut title never arrived";

  EXPECT_EQ(evaluate(id, "Notification.requestPermission()", true), "denied");

  evaluate(id, "document.getElementById('download').click(), 1");
  evaluate(id, "window.open('/two.html'), 1");
  evaluate(id, "document.getElementById('file').click(), 1");
  EXPECT_EQ(evaluate_after_settling(id, "location.href"), site.url());
  auto view = *find_live_browser_view(*manager, id);
  const auto pages = send_devtools_method(*view->surface, "Target.getTargets", json::object());
  ASSERT_TRUE(pages.has_value());
  int page_count = 0;
  for (const auto& info : (*pages)["targetInfos"]) page_count += info["type"] == "page" ? 1 : 0;
  EXPECT_EQ(page_count, 1);
  for (const auto& entry : fs::recursive_directory_iterator(data.path())) {
    EXPECT_EQ(entry.path().filename().string().find("fixture-download"), std::string::npos) << entry.path();
  }

  evaluate(id, "document.getElementById('next').click(), 1");
  const auto followed = app.wait_for_event([&](const testing::EmittedEvent& event) {
    const auto payload = json::parse(event.payload);
    return payload["url"] == site.url("/two.html") && payload["canGoBack"] == true;
  });
  EXPECT_TRUE(followed.has_value());
}

TEST_F(ChromiumViewTest, AgentViewKeepsItsConsoleAndItsBounds) {
  FixtureSite site;
  testing::TempDir root;
  const AgentBrowserContext context{support::new_uuid_text(), "token1", root.path(), 1};
  const auto id = support::new_uuid_v4();
  const auto state = create_browser_view(manager, id, site.url(), true, context);
  ASSERT_TRUE(state.has_value()) << state.error().message;
  EXPECT_FALSE(state->loading);

  for (int i = 0; i < 100 && evaluate(id, "document.readyState === 'complete' && location.href") != site.url(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(evaluate(id, "location.href"), site.url());
  EXPECT_EQ(evaluate(id, "[outerWidth, outerHeight]"), json({1280, 800}));
  EXPECT_EQ(evaluate(id,
                     "for (let i = 0; i < 250; i++) console.log('line', i, {n: i}); "
                     "[__brindlemoorAgentConsole.length, __brindlemoorAgentConsole[199]]"),
            json({200, {{"level", "log"}, {"args", "line 249 {\"n\":249}"}}}));

  evaluate(id, "document.getElementById('public').click(), 1");
  EXPECT_EQ(evaluate_after_settling(id, "location.href"), site.url());
  EXPECT_TRUE(app.events().empty());
}

// The agents' clicks are user gestures, so a page they drive may open
// windows. The view refuses every new window, and a window whose address the
// view's rule refuses as well must not reach that address before it goes.
TEST_F(ChromiumViewTest, AWindowAnAgentsPageOpensSendsNoRequest) {
  FixtureSite site;
  std::atomic<int> refused_requests{0};
  std::atomic<int> markers{0};
  testing::LoopbackSite broker([&](httplib::Server& server) {
    server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
      (request.path == "/marker" ? markers : refused_requests).fetch_add(1);
      response.set_content("<html><body>opened</body></html>", "text/html");
    });
  });
  testing::TempDir root;
  const AgentBrowserContext context{support::new_uuid_text(), "token1", root.path(),
                                     static_cast<std::uint16_t>(broker.port())};
  // Another session's preview on the broker's port: refused by the rule.
  const auto refused = broker.url("/preview/" + support::new_uuid_text() + "/token1/index.html");
  const auto id = support::new_uuid_v4();
  ASSERT_TRUE(create_browser_view(manager, id, site.url(), true, context).has_value());
  for (int i = 0; i < 100 && evaluate(id, "document.readyState === 'complete' && location.href") != site.url(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(evaluate(id, "location.href"), site.url());
  auto view = *find_live_browser_view(*manager, id);
  const auto page_count = [&] {
    int count = 0;
    if (const auto targets = send_devtools_method(*view->surface, "Target.getTargets", json::object())) {
      for (const auto& info : (*targets)["targetInfos"]) count += info["type"] == "page" ? 1 : 0;
    }
    return count;
  };

  const std::string openers[] = {
      fmt::format("window.open('{}') !== null", refused),
      fmt::format("(() => {{ const link = document.createElement('a'); link.href = '{}'; link.target = '_blank'; "
                  "document.body.append(link); link.click(); return true; }})()",
                  refused),
  };
  for (const auto& opener : openers) {
    const auto opened = send_devtools_method(*view->surface, "Runtime.evaluate",
                                             {{"expression", opener}, {"userGesture", true}, {"returnByValue", true}});
    ASSERT_TRUE(opened.has_value()) << opener;
    EXPECT_EQ(read_evaluate_value(*opened).value_or("no value"), true) << opener;
    for (int i = 0; i < 200 && page_count() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(page_count(), 1) << opener;
    // A request the window sent before it went reaches the server before
    // one the page sends after.
    const auto marker =
        fmt::format("fetch('{}', {{mode: 'no-cors'}}).then(() => true, () => false)", broker.url("/marker"));
    EXPECT_EQ(evaluate(id, marker, true), true);
    EXPECT_EQ(refused_requests.load(), 0) << opener;
  }
  EXPECT_EQ(markers.load(), 2);
  EXPECT_EQ(evaluate(id, "location.href"), site.url());
}

}  // namespace
}  // namespace brindlemoor::browser
