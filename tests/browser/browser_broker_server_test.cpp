#include "browser/broker/browser_broker_server.hpp"

#include "browser/broker/broker_http.hpp"
#include "fixtures/raw_http.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/random/uuid.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace brindlemoor::browser {
namespace {

namespace fs = std::filesystem;
using testing::raw_exchange;
using testing::RawAnswer;
using testing::RawRequest;
using Headers = std::vector<std::pair<std::string, std::string>>;

RawRequest request(std::string method, std::string target, Headers headers = {}, std::string body = {},
                   std::optional<std::uint64_t> declared_length = std::nullopt) {
  return RawRequest{std::move(method), std::move(target), std::move(headers), std::move(body), declared_length};
}

constexpr const char* session_a = "5b3f6f0e-8c1d-4f7a-9b2e-3d4c5a6b7c8d";
constexpr const char* session_b = "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
constexpr const char* session_v1 = "5b3f6f0e-8c1d-1f7a-9b2e-3d4c5a6b7c8d";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Records each action it is handed; while held, actions wait inside it.
class RecordingHandler {
 public:
  BrokerActionHandler handler() {
    return [this](const NativeBrowserRequest& request) -> std::expected<nlohmann::json, BrokerError> {
      std::unique_lock lock(mutex_);
      requests_.push_back(request);
      ++running_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !held_; });
      --running_;
      if (request.body.value("action", "") == "fail") return std::unexpected(BrokerError::internal);
      return nlohmann::json{{"message", "done"}};
    };
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  // Waits until `count` actions are inside the handler.
  void wait_running(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return running_ == count; });
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  std::vector<NativeBrowserRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<NativeBrowserRequest> requests_;
  std::size_t running_ = 0;
  bool held_ = false;
};

class BrokerServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data() / "worktrees" / "run-1");
    fs::create_directories(data() / "team-worktrees" / "team-1");
    auto started = start_browser_broker(registry, data(), recorder.handler());
    ASSERT_TRUE(started) << started.error().reason;
    broker = std::move(*started);
  }
  void TearDown() override { recorder.release(); }

  fs::path data() const { return folder.path(); }
  std::uint16_t port() const { return broker->state().port; }
  const std::string& token() const { return broker->state().token; }
  const std::string& preview_token() const { return broker->state().preview_token; }

  RawAnswer get(const std::string& target, Headers headers = {}) const {
    return raw_exchange(port(), request("GET", target, std::move(headers)));
  }
  RawAnswer post_action(std::string body, std::optional<std::string> bearer = std::nullopt) const {
    return raw_exchange(port(),
                        request("POST", "/action", {{"Authorization", "Bearer " + bearer.value_or(token())}}, std::move(body)));
  }
  static std::string action(std::string_view id, const fs::path& root, std::string_view name = "snapshot") {
    return nlohmann::json{{"session", id}, {"root", root.string()}, {"action", name}}.dump();
  }

  testing::TempDir folder;
  std::shared_ptr<BrowserBroker> registry = std::make_shared<BrowserBroker>();
  RecordingHandler recorder;
  std::unique_ptr<BrowserBrokerServer> broker;
};

TEST_F(BrokerServerTest, AnnouncesItselfInAPrivateStateFileAndAnswersHealthOnlyToItsBearer) {
  const fs::path file = data() / "browser-broker.json";
  EXPECT_EQ(read_file(file), R"({"previewToken":")" + preview_token() + R"(","port":)" + std::to_string(port()) +
                                 R"(,"token":")" + token() + R"("})");
  EXPECT_TRUE(std::regex_match(token(), std::regex("[0-9a-f]{64}")));
  EXPECT_TRUE(std::regex_match(preview_token(), std::regex("[0-9a-f]{64}")));
  EXPECT_NE(token(), preview_token());
  struct stat entry {};
  ASSERT_EQ(::stat(file.c_str(), &entry), 0);
  EXPECT_EQ(entry.st_mode & 0777, 0600U);
  for (const auto& name : fs::directory_iterator(data())) EXPECT_FALSE(name.path().extension() == ".tmp");

  const auto healthy = get("/health", {{"authorization", "bearer  " + token() + " "}});
  EXPECT_EQ(healthy.status, 200);
  EXPECT_EQ(healthy.body, R"({"ok":true})");
  EXPECT_EQ(healthy.header("Content-Type"), "application/json; charset=utf-8");
  const auto names = healthy.header_names();
  ASSERT_GE(names.size(), 3U);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
            (std::vector<std::string>{"Content-Type", "Cache-Control", "X-Content-Type-Options"}));
  EXPECT_EQ(healthy.header("Cache-Control"), "no-store");
  EXPECT_EQ(healthy.header("X-Content-Type-Options"), "nosniff");

  const std::string unauthorized = R"({"error":"Browser bridge authorization failed."})";
  for (const Headers& headers :
       {Headers{},
        {{"Authorization", "Bearer " + token() + " extra"}},
        {{"Authorization", "Bearer " + token() + "0"}},
        {{"Authorization", "Basic " + token()}},
        {{"Authorization", "Bearer " + preview_token()}}}) {
    const auto refused = get("/health", headers);
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body, unauthorized);
  }

  const std::string not_found = R"({"error":"The browser resource was not found."})";
  const Headers bearer = {{"Authorization", "Bearer " + token()}};
  for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/health?x=1"}, {"POST", "/health"}, {"HEAD", "/health"}, {"GET", "/action"}, {"GET", "/"}}) {
    const auto answer = raw_exchange(port(), request(method, target, bearer));
    EXPECT_EQ(answer.status, 404) << method << " " << target;
    if (method != "HEAD") {
      EXPECT_EQ(answer.body, not_found) << method << " " << target;
    }
  }
}

TEST_F(BrokerServerTest, StopsOnceAndDeletesOnlyItsOwnStateFile) {
  EXPECT_TRUE(browser_broker_running(*registry));
  auto second = start_browser_broker(registry, data(), recorder.handler());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().reason, "the browser session registry was already initialized");
  // The refused start left the running broker's file and port alone.
  EXPECT_NE(read_file(data() / "browser-broker.json").find(token()), std::string::npos);
  EXPECT_EQ(get("/health", {{"Authorization", "Bearer " + token()}}).status, 200);

  const auto id = *support::parse_uuid(session_a);
  ASSERT_TRUE(register_broker_browser_session(*registry, id, {data(), true}));
  const std::uint16_t old_port = port();
  stop_browser_broker(*broker);
  stop_browser_broker(*broker);
  EXPECT_FALSE(fs::exists(data() / "browser-broker.json"));
  EXPECT_FALSE(browser_broker_running(*registry));
  EXPECT_FALSE(find_broker_browser_session(*registry, id));
  EXPECT_EQ(raw_exchange(old_port, request("GET", "/health")).status, 0);
}

TEST(BrokerServer, LeavesAStateFileThatAnotherInstanceRewrote) {
  testing::TempDir folder;
  auto started = start_browser_broker(std::make_shared<BrowserBroker>(), folder.path(), nullptr);
  ASSERT_TRUE(started);
  const std::string other = R"({"previewToken":"aa","port":1,"token":"bb"})";
  write_file(folder / "browser-broker.json", other);
  started->reset();
  EXPECT_EQ(read_file(folder / "browser-broker.json"), other);
}

TEST(BrokerServer, RefusesToStartOverAFolderOrALinkAtItsStateFile) {
  testing::TempDir folder;
  fs::create_directories(folder / "elsewhere");
  fs::create_directory(folder / "as-folder");
  fs::create_directory(folder / "as-link");
  fs::create_directory(folder / "as-folder" / "browser-broker.json");
  fs::create_symlink(folder / "elsewhere" / "target.json", folder / "as-link" / "browser-broker.json");
  for (const char* name : {"as-folder", "as-link"}) {
    auto started = start_browser_broker(std::make_shared<BrowserBroker>(), folder / name, nullptr);
    ASSERT_FALSE(started) << name;
    EXPECT_EQ(started.error().kind, BrokerError::state_file_failed) << name;
  }
  EXPECT_FALSE(fs::exists(folder / "elsewhere" / "target.json"));
  auto missing = start_browser_broker(std::make_shared<BrowserBroker>(), folder / "missing", nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, BrokerError::invalid_configuration);
}

TEST_F(BrokerServerTest, RefusesActionsByTheirHeadBeforeTheBodyIsRead) {
  // A declared body of 1 GiB that never comes: the refusal cannot wait for it.
  const auto wrong = raw_exchange(
      port(), request("POST", "/action", {{"Authorization", "Bearer " + std::string(64, '0')}}, "", 1ULL << 30U));
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.body, R"({"error":"Browser bridge authorization failed."})");

  const fs::path root = data() / "worktrees" / "run-1";
  std::string exact = action(session_a, root);
  exact.append(max_broker_action_bytes - exact.size(), ' ');
  EXPECT_EQ(post_action(exact).status, 200);
  const auto too_large = post_action(exact + " ");
  EXPECT_EQ(too_large.status, 413);
  EXPECT_EQ(too_large.body, R"({"error":"The browser request was too large."})");
}

TEST_F(BrokerServerTest, ChecksTheBodySessionAndRootInThatOrder) {
  const fs::path worktree = data() / "worktrees" / "run-1";
  write_file(data() / "worktrees" / "file.txt", "x");
  fs::create_directories(data() / "Worktrees" / "x");
  fs::create_directories(data() / "other");
  const std::string invalid = R"({"error":"The browser request was invalid."})";
  const std::string not_allowed = R"({"error":"The browser request was not allowed."})";
  struct Case {
    std::string body;
    int status;
  };
  const std::vector<Case> cases = {
      {"[]", 400},
      {"{", 400},
      {nlohmann::json{{"session", session_a}, {"root", 5}}.dump(), 400},
      {nlohmann::json{{"session", session_a}, {"action", "snapshot"}}.dump(), 400},
      {action(session_v1, worktree), 400},
      {action("not-a-uuid", worktree), 400},
      {action(session_a, data() / "worktrees" / "file.txt"), 403},
      {action(session_a, data() / "missing"), 403},
      {action(session_a, data() / "other"), 403},
      {action(session_a, data()), 403},
      {action(session_a, data() / "worktrees" / ".." / "other"), 403},
      // Another folder on a file system that tells letter cases apart.
      {action(session_a, data() / "Worktrees" / "x"), 403},
  };
  for (const auto& [body, status] : cases) {
    const auto answer = post_action(body);
    EXPECT_EQ(answer.status, status) << body;
    EXPECT_EQ(answer.body, status == 400 ? invalid : not_allowed) << body;
  }
  EXPECT_TRUE(recorder.requests().empty());

  // A run worktree binds an unknown session to it; the session then keeps it.
  EXPECT_EQ(post_action(action(session_a, worktree)).status, 200);
  EXPECT_EQ(post_action(action(session_a, data() / "team-worktrees" / "team-1")).status, 403);
  EXPECT_EQ(post_action(action(session_b, data() / "team-worktrees" / "team-1")).status, 200);
}

TEST_F(BrokerServerTest, HandsTheActionOnWithoutSessionAndRootAndDropsClosedRunSessions) {
  const fs::path worktree = data() / "worktrees" / "run-1";
  auto body = nlohmann::json{{"session", support::to_string(*support::parse_uuid(session_a))},
                             {"root", (worktree / ".").string()},
                             {"action", "open"},
                             {"url", "http://localhost:3000/"}};
  const auto answer = post_action(body.dump());
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"message":"done"})");
  auto requests = recorder.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].body, (nlohmann::json{{"action", "open"}, {"url", "http://localhost:3000/"}}));
  EXPECT_EQ(requests[0].root, fs::canonical(worktree));
  EXPECT_EQ(requests[0].preview_token, preview_token());
  EXPECT_EQ(requests[0].port, port());
  EXPECT_EQ(requests[0].session, *support::parse_uuid(session_a));
  EXPECT_FALSE(requests[0].persistent);

  const auto id_a = *support::parse_uuid(session_a);
  ASSERT_TRUE(find_broker_browser_session(*registry, id_a));
  // A failed close keeps the session; a successful one of a run worktree ends it.
  EXPECT_EQ(post_action(action(session_a, worktree, "fail")).status, 500);
  EXPECT_TRUE(find_broker_browser_session(*registry, id_a));
  EXPECT_EQ(post_action(action(session_a, worktree, "close")).status, 200);
  EXPECT_FALSE(find_broker_browser_session(*registry, id_a));

  // A terminal's session outlives the agent's own close.
  const auto id_b = *support::parse_uuid(session_b);
  const fs::path other = data() / "other";
  fs::create_directories(other);
  ASSERT_TRUE(register_broker_browser_session(*registry, id_b, {fs::canonical(other), true}));
  EXPECT_EQ(post_action(action(session_b, other, "close")).status, 200);
  EXPECT_TRUE(find_broker_browser_session(*registry, id_b));
  EXPECT_TRUE(recorder.requests().back().persistent);
}

TEST_F(BrokerServerTest, RefusesANewSessionWhen512AreRegistered) {
  for (unsigned n = 0; n < max_broker_browser_sessions; ++n) {
    ASSERT_TRUE(register_broker_browser_session(*registry, support::new_uuid_v4(), {data(), true}));
  }
  const auto answer = post_action(action(session_a, data() / "worktrees" / "run-1"));
  EXPECT_EQ(answer.status, 429);
  EXPECT_EQ(answer.body, R"({"error":"The browser bridge is busy."})");
}

TEST_F(BrokerServerTest, RunsFourActionsLetsEightWaitAndRefusesTheNextAtOnce) {
  recorder.hold();
  const std::string body = action(session_a, data() / "worktrees" / "run-1");
  std::mutex mutex;
  std::condition_variable refused_changed;
  std::vector<int> statuses;
  std::vector<std::thread> clients;
  const std::size_t total = broker_action_workers + broker_action_queue + 1;
  const auto send = [&] {
    clients.emplace_back([&] {
      const int status = post_action(body).status;
      std::lock_guard lock(mutex);
      statuses.push_back(status);
      refused_changed.notify_all();
    });
  };
  // The workers are all busy first, so that the queue alone decides the rest.
  for (std::size_t n = 0; n < broker_action_workers; ++n) send();
  recorder.wait_running(broker_action_workers);
  for (std::size_t n = broker_action_workers; n < total; ++n) send();
  {
    // Every accepted action waits in the handler or the queue, so the one
    // answer that comes before the release is the refusal.
    std::unique_lock lock(mutex);
    refused_changed.wait(lock, [&] { return !statuses.empty(); });
    EXPECT_EQ(statuses, std::vector<int>{429});
  }
  recorder.release();
  for (auto& client : clients) client.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), static_cast<long>(total - 1));
}

TEST_F(BrokerServerTest, ClosingASessionHandsACloseToTheHandlerOnce) {
  const auto id = *support::parse_uuid(session_b);
  const fs::path worktree = fs::canonical(data() / "worktrees" / "run-1");
  EXPECT_FALSE(close_broker_browser_session(*registry, id));
  ASSERT_TRUE(register_broker_browser_session(*registry, id, {worktree, true}));
  const auto closed = close_broker_browser_session(*registry, id);
  ASSERT_TRUE(closed);
  EXPECT_TRUE(*closed);
  EXPECT_FALSE(find_broker_browser_session(*registry, id));
  EXPECT_FALSE(close_broker_browser_session(*registry, id));
  const auto requests = recorder.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].body, (nlohmann::json{{"action", "close"}}));
  EXPECT_EQ(requests[0].root, worktree);
  EXPECT_TRUE(requests[0].persistent);
  EXPECT_EQ(requests[0].port, port());
}

}  // namespace
}  // namespace brindlemoor::browser
