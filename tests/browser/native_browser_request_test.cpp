// The broker's action executor without a real page: what it reads from a
// request, what it refuses before any browser starts, and the sessions,
// views and opener it works with.

#include "browser/views/native_browser_request.hpp"

#include "browser/broker/browser_broker_server.hpp"
#include "browser/browser_view_fakes.hpp"
#include "browser/views/native_browser_action.hpp"
#include "browser/views/native_browser_runner.hpp"
#include "fixtures/raw_http.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/desktop/desktop_services.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace brindlemoor::browser {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::RecordingApp;
using testing::StandInLauncher;

const std::string native_session_text = "5b3f6f0e-8c1d-4f7a-9b2e-3d4c5a6b7c8d";
const std::string native_preview_token = "previewToken01";

AgentBrowserContext native_context_at(const fs::path& root) {
  return {native_session_text, native_preview_token, root, 4100};
}

std::string native_preview_root(const std::string& session) {
  return "http://127.0.0.1:4100/preview/" + session + "/" + native_preview_token + "/";
}

// A readable form of an action for comparing.
std::string describe_native_action(const NativeBrowserAction& action) {
  namespace a = native_action;
  struct Describe {
    std::string operator()(const a::Click& c) const { return "click " + c.selector; }
    std::string operator()(const a::Close&) const { return "close"; }
    std::string operator()(const a::Console&) const { return "console"; }
    std::string operator()(const a::Key& k) const { return "key " + k.key; }
    std::string operator()(const a::Move& m) const {
      return "move " + m.selector.value_or("-") + " " + shortest_number_text(m.x) + " " + shortest_number_text(m.y);
    }
    std::string operator()(const a::Open& o) const { return "open " + o.url; }
    std::string operator()(const a::OpenExternal& o) const { return "external " + o.url; }
    std::string operator()(const a::Scroll& s) const {
      return "scroll " + shortest_number_text(s.x) + " " + shortest_number_text(s.y);
    }
    std::string operator()(const a::Snapshot&) const { return "snapshot"; }
    std::string operator()(const a::Type& t) const {
      return "type " + t.selector + " " + std::to_string(t.text.size());
    }
    std::string operator()(const a::Wait& w) const { return "wait " + shortest_number_text(w.milliseconds); }
    std::string operator()(const a::Resize& r) const {
      return "resize " + shortest_number_text(r.width) + " " + shortest_number_text(r.height);
    }
  };
  return std::visit(Describe{}, action);
}

std::string read_native_action_text(const json& body, const AgentBrowserContext& context) {
  const auto action = read_native_browser_action(body, context);
  return action ? describe_native_action(*action) : std::string(browser_rejection_code(action.error()));
}

TEST(NativeBrowserActionReading, MembersAreCheckedRoundedAndClamped) {
  testing::TempDir root;
  std::ofstream(root / "page.html") << "page";
  const auto context = native_context_at(root.path());
  const std::string page_url = "file://" + fs::canonical(root / "page.html").string() + "?q=1#top";
  const std::string other_session = "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
  const std::pair<json, std::string> cases[] = {
      {{{"action", "scroll"}}, "scroll 0 600"},
      {{{"action", "scroll"}, {"x", 1e9}, {"y", -0.4}}, "scroll 20000 0"},
      {{{"action", "scroll"}, {"x", "1"}}, "invalid_scroll"},
      {{{"action", "resize"}, {"width", 100}, {"height", 100.5}}, "resize 320 240"},
      {{{"action", "resize"}, {"width", 1280.5}, {"height", 99999}}, "resize 1281 2160"},
      {{{"action", "resize"}, {"width", "1280"}, {"height", 720}}, "invalid_viewport"},
      {{{"action", "resize"}, {"width", 1280}}, "invalid_viewport"},
      {{{"action", "wait"}, {"milliseconds", 2.5}}, "wait 3"},
      {{{"action", "wait"}, {"milliseconds", 60000}}, "wait 10000"},
      {{{"action", "wait"}}, "invalid_wait"},
      {{{"action", "move"}, {"x", -5}, {"y", 5000}}, "move - 0 2160"},
      {{{"action", "move"}, {"selector", "#a"}}, "move #a 0 0"},
      {{{"action", "move"}, {"selector", nullptr}}, "invalid_selector"},
      {{{"action", "move"}, {"x", true}}, "invalid_coordinate"},
      {{{"action", "click"}, {"selector", std::string(2000, 's')}}, "click " + std::string(2000, 's')},
      {{{"action", "click"}, {"selector", std::string(2001, 's')}}, "invalid_selector"},
      {{{"action", "click"}, {"selector", ""}}, "invalid_selector"},
      // Characters, not bytes: 2000 two-byte letters are within the bound.
      {{{"action", "click"},
        {"selector",
         [] {
           std::string s;
           for (int i = 0; i < 2000; ++i) s += "\u00e9";
           return s;
         }()}},
       "click " +
           [] {
             std::string s;
             for (int i = 0; i < 2000; ++i) s += "\u00e9";
             return s;
           }()},
      {{{"action", "type"}, {"selector", "#q"}, {"text", ""}}, "type #q 0"},
      {{{"action", "type"}, {"selector", "#q"}, {"text", std::string(20'001, 't')}}, "invalid_text"},
      {{{"action", "type"}, {"selector", "#q"}}, "invalid_text"},
      {{{"action", "key"}, {"key", std::string(40, 'k')}}, "key " + std::string(40, 'k')},
      {{{"action", "key"}, {"key", std::string(41, 'k')}}, "invalid_key"},
      {{{"action", "snapshot"}, {"selector", "#go"}}, "invalid_action"},
      {{{"action", "hover"}}, "invalid_action"},
      {{{"action", 1}}, "invalid_action"},
      {json::array(), "invalid_action"},
      {{{"action", "close"}}, "close"},
      {{{"action", "console"}}, "console"},
      {{{"action", "open"}}, "open " + native_preview_root(native_session_text)},
      {{{"action", "open"}, {"url", 5}}, "open " + native_preview_root(native_session_text)},
      {{{"action", "open"}, {"url", "http://localhost:3000/app"}}, "open http://localhost:3000/app"},
      {{{"action", "open_external"}}, "external " + native_preview_root(native_session_text)},
      {{{"action", "open_external"}, {"url", page_url}}, "disallowed_url"},
      {{{"action", "navigate"}}, "invalid_url"},
      {{{"action", "navigate"}, {"url", page_url}}, "open " + page_url},
      {{{"action", "navigate"}, {"url", "file:///etc/hostname"}}, "path_escapes_worktree"},
      {{{"action", "navigate"}, {"url", "http://example.com"}}, "disallowed_url"},
      {{{"action", "navigate"}, {"url", native_preview_root(other_session)}}, "disallowed_url"},
      {{{"action", "navigate"}, {"url", "http://user:pw@localhost/"}}, "disallowed_url"},
  };
  for (const auto& [body, expected] : cases)
    EXPECT_EQ(read_native_action_text(body, context), expected) << body.dump().substr(0, 100);

  auto bad_token = context;
  bad_token.preview_token = "not-alnum";
  EXPECT_EQ(read_native_action_text({{"action", "open"}}, bad_token), "invalid_identifier");
}

TEST(NativeBrowserActionReading, RepliesKeepTheirMembersInByteOrder) {
  NativeBrowserResult result;
  result.message = "m";
  result.url = "u";
  result.title = "t";
  result.snapshot = json::parse(R"({"viewport":1,"bodyText":"b","url":"x"})");
  result.image_base64 = "/9j/2Q==";
  result.console = std::vector<AgentConsoleEntry>{{"log", "a"}, {"warn", "b"}};
  EXPECT_EQ(write_native_browser_result(result).dump(),
            R"({"console":[{"args":"a","level":"log"},{"args":"b","level":"warn"}],"imageBase64":"/9j/2Q==",)"
            R"("message":"m","snapshot":{"bodyText":"b","url":"x","viewport":1},"title":"t","url":"u"})");
  EXPECT_EQ(write_native_browser_result(
                NativeBrowserResult{
                    .message = "only", .console = {}, .image_base64 = {}, .snapshot = {}, .title = {}, .url = {}})
                .dump(),
            R"({"message":"only"})");

  const std::pair<double, std::string> numbers[] = {
      {600, "600"}, {512.5, "512.5"}, {-0.0, "0"}, {-20000, "-20000"}, {0.1, "0.1"}};
  for (const auto& [value, text] : numbers) EXPECT_EQ(shortest_number_text(value), text);
}

class RecordingPreviewOpener : public platform::SystemOpener {
 public:
  std::expected<void, platform::DesktopError> open(std::string_view target) override {
    opened.emplace_back(target);
    if (fails) return std::unexpected(platform::DesktopError{});
    return {};
  }
  std::vector<std::string> opened;
  bool fails = false;
};

class NativeBrowserRequests : public ::testing::Test {
 protected:
  NativeBrowserRequests() { fs::create_directories(worktree); }
  void TearDown() override {
    platform::install_desktop_services(nullptr);
    shut_down_browser_manager(*manager);
  }

  NativeBrowserRequest request(json body, const std::string& session = native_session_text) const {
    return {.root = worktree,
            .preview_token = native_preview_token,
            .body = std::move(body),
            .session = *support::parse_uuid(session),
            .port = 4100,
            .persistent = false};
  }
  std::string failure_of(const NativeBrowserRequest& request) {
    const auto reply = run_browser_native_request(manager, request);
    return reply ? "succeeded: " + reply->dump() : reply.error().code;
  }

  testing::TempDir data;
  fs::path worktree = data.path() / "worktrees" / "run-a";
  RecordingApp app;
  StandInLauncher launched;
  std::shared_ptr<BrowserManager> manager =
      std::make_shared<BrowserManager>(app, data.path(), support::new_uuid_v4(), launched.launcher());
};

TEST_F(NativeBrowserRequests, RequestsAreRefusedBeforeAnyBrowserStarts) {
  testing::TempDir elsewhere;
  auto outside = request({{"action", "snapshot"}});
  outside.root = elsewhere.path();
  auto plain_folder = outside;
  plain_folder.persistent = true;
  auto missing = plain_folder;
  missing.root = elsewhere / "missing";
  const std::pair<NativeBrowserRequest, std::string> cases[] = {
      {request({{"action", "snapshot"}}, "5b3f6f0e-8c1d-1f7a-9b2e-3d4c5a6b7c8d"), "invalid_identifier"},
      {outside, "invalid_worktree"},
      {missing, "invalid_worktree"},
      {request({{"action", "snapshot"}, {"selector", "#go"}}), "invalid_action"},
      {request({{"action", "navigate"}, {"url", "http://example.com"}}), "disallowed_url"},
  };
  for (const auto& [sent, code] : cases) EXPECT_EQ(failure_of(sent), code);
  EXPECT_TRUE(launched.profiles.empty());
  // A plain folder is a root of its own when the session was registered so.
  plain_folder.body = {{"action", "close"}};
  EXPECT_EQ(failure_of(plain_folder), R"(succeeded: {"message":"Browser session closed."})");

  // Whatever failed, the agent learns only that the action failed.
  EXPECT_EQ(handle_browser_native_request(manager, outside).error(), BrokerError::internal);
}

TEST_F(NativeBrowserRequests, SessionsKeepToTheirOwnAgentBrowserAndTheLimit) {
  // A user's view under the session's id is not the agent's.
  const auto user_view = support::new_uuid_text();
  ASSERT_TRUE(run_create_browser_view(manager, user_view, "about:blank"));
  EXPECT_EQ(failure_of(request({{"action", "console"}}, user_view)), "browser_id_conflict");
  EXPECT_EQ(failure_of(request({{"action", "close"}}, user_view)), "browser_id_conflict");

  // An agent browser bound under another preview token (a restarted broker).
  ASSERT_TRUE(
      create_browser_view(manager, *support::parse_uuid(native_session_text), "about:blank", true,
                          AgentBrowserContext{native_session_text, "earlierToken", fs::canonical(worktree), 4100}));
  EXPECT_EQ(failure_of(request({{"action", "console"}})), "agent_context_mismatch");
  EXPECT_EQ(failure_of(request({{"action", "close"}})), "agent_context_mismatch");

  for (int i = 2; i < 16; ++i) ASSERT_TRUE(run_create_browser_view(manager, support::new_uuid_text(), "about:blank"));
  const auto launches = launched.profiles.size();
  const auto newcomer = request({{"action", "console"}}, support::new_uuid_text());
  EXPECT_EQ(failure_of(newcomer), "browser_limit");
  EXPECT_EQ(handle_browser_native_request(manager, newcomer).error(), BrokerError::internal);
  EXPECT_EQ(launched.profiles.size(), launches);
}

TEST_F(NativeBrowserRequests, ASecondActionWhileTheBrowserIsBeingMadeIsBusy) {
  launched.hold();
  std::thread first([&] { static_cast<void>(run_browser_native_request(manager, request({{"action", "console"}}))); });
  launched.wait_for_starts(1);
  EXPECT_EQ(failure_of(request({{"action", "console"}})), "browser_busy");
  launched.release();
  first.join();
  // Once it is registered, later actions use it: no second browser.
  static_cast<void>(run_browser_native_request(manager, request({{"action", "console"}})));
  EXPECT_EQ(launched.profiles.size(), 1u);
}

TEST_F(NativeBrowserRequests, OpenExternalHandsThePreviewRootToTheSystemAndMakesNoView) {
  auto opener = std::make_shared<RecordingPreviewOpener>();
  auto services = std::make_shared<platform::DesktopServices>();
  services->opener = opener;
  platform::install_desktop_services(services);

  const auto reply = run_browser_native_request(manager, request({{"action", "open_external"}}));
  ASSERT_TRUE(reply) << reply.error().code;
  EXPECT_EQ(reply->dump(),
            R"({"message":"Opened the preview in the system's default installed browser. Use the isolated )"
            R"(browser_open and browser_snapshot tools for automated inspection; this action only opens the )"
            R"(external preview."})");
  EXPECT_EQ(opener->opened, std::vector<std::string>{native_preview_root(native_session_text)});
  EXPECT_TRUE(launched.profiles.empty());
  EXPECT_TRUE(manager->views.empty());

  opener->fails = true;
  EXPECT_EQ(failure_of(request({{"action", "open_external"}, {"url", "http://localhost:5173/"}})),
            "browser_native_error");
  EXPECT_EQ(opener->opened.back(), "http://localhost:5173/");
}

TEST_F(NativeBrowserRequests, ClosingATerminalsSessionKeepsItRegistered) {
  testing::TempDir folder;
  auto registry = std::make_shared<BrowserBroker>();
  auto started = start_browser_broker(registry, data.path(), make_native_browser_request_handler(manager));
  ASSERT_TRUE(started) << started.error().reason;
  const auto id = *support::parse_uuid(native_session_text);
  const auto root = fs::canonical(folder.path());
  ASSERT_TRUE(register_broker_browser_session(*registry, id, {root, true}));

  const json body = {{"action", "close"}, {"session", native_session_text}, {"root", root.string()}};
  const auto answer = testing::raw_exchange(
      (*started)->state().port,
      {"POST", "/action", {{"Authorization", "Bearer " + (*started)->state().token}}, body.dump(), std::nullopt});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"message":"Browser session closed."})");
  EXPECT_TRUE(find_broker_browser_session(*registry, id));
  stop_browser_broker(**started);
}

}  // namespace
}  // namespace brindlemoor::browser
