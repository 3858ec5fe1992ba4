#include "lsp/sessions/session_manager.hpp"

#include "fixtures/fake_language_server.hpp"
#include "lsp/features/feature_requests.hpp"
#include "fixtures/temp_dir.hpp"
#include "lsp/common/lsp_paths.hpp"
#include "lsp/lsp_test_support.hpp"
#include "platform/process_test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>

namespace brindlemoor::lsp {
namespace {

namespace fs = std::filesystem;
using brindlemoor::testing::ScopedEnvironment;
using nlohmann::json;

// A workspace, and the fake language server on PATH as the bash and python
// servers, answering as each case scripts it.
class SessionManager : public ::testing::Test {
 protected:
  SessionManager() {
    fs::create_directories(workspace_ / "src");
    fs::create_directories(bin_);
    for (const char* name : {"bash-language-server", "pyright-langserver"}) {
      fs::create_symlink(brindlemoor::testing::fake_language_server_script(), bin_ / name);
    }
    write("src/run.sh", "echo hi\n");
    write("app.py", "x = 1\n");
  }
  ~SessionManager() override { stop_language_server_sessions(manager_, std::nullopt); }

  void write(const std::string& relative, const std::string& text) { std::ofstream(workspace_ / relative) << text; }
  void script(const json& value) {
    script_.emplace("FAKE_LSP_SCRIPT", brindlemoor::testing::write_fake_language_server_script(base_, value).string());
  }
  std::expected<LanguageServerSessionStatus, std::string> open(const std::string& relative, LspLanguage language,
                                                              std::string text = "echo hi\n", std::uint64_t version = 1,
                                                              const std::string& workspace_id = "ws-1") {
    return open_language_server_document({workspace_id, relative, language, std::move(text), version}, workspace_,
                                         manager_);
  }
  std::vector<json> log() const { return brindlemoor::testing::read_fake_language_server_log(base_ / "log.jsonl"); }
  // Notifications reach the fake through the writer thread, so the log may
  // lag the call that sent them; waits (up to 10 s) for `count` messages.
  std::vector<json> log_of_at_least(std::size_t count) const {
    auto received = log();
    for (int i = 0; i < 200 && received.size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      received = log();
    }
    return received;
  }
  LanguageServerSession& session(LspLanguage language) {
    return manager_.sessions.at({"ws-1", language})->session;
  }

  brindlemoor::testing::TempDir dir_;
  fs::path base_ = fs::canonical(dir_.path());
  fs::path workspace_ = base_ / "work space";
  fs::path bin_ = base_ / "bin";
  ScopedEnvironment path_{"PATH", bin_.string() + ":" + std::getenv("PATH")};
  ScopedEnvironment log_{"FAKE_LSP_LOG", (base_ / "log.jsonl").string()};
  std::optional<ScopedEnvironment> script_;
  LanguageServerManager manager_{base_ / "language-servers"};
};

TEST_F(SessionManager, OpeningStartsTheServerThroughTheHandshakeAndAnnouncesTheDocument) {
  auto opened = open("src/run.sh", LspLanguage::bash);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->state, LanguageServerState::ready);
  EXPECT_EQ(opened->generation, 1U);
  EXPECT_EQ(opened->opened_documents, 1U);
  EXPECT_EQ(manager_.document_bytes->load(), 8U);

  const auto root_uri = *path_to_file_uri(workspace_);
  EXPECT_TRUE(root_uri.ends_with("/work%20space"));
  const auto received = log_of_at_least(3);
  ASSERT_GE(received.size(), 3U);
  EXPECT_EQ(received[0]["method"], "initialize");
  EXPECT_EQ(received[0]["id"], 1);
  EXPECT_EQ(received[0]["params"].dump(),
            json({{"capabilities", json::object()},
                  {"initializationOptions", nullptr},
                  {"processId", nullptr},
                  {"rootUri", root_uri},
                  {"workspaceFolders", json::array({{{"name", "ws-1"}, {"uri", root_uri}}})}})
                .dump());
  EXPECT_EQ(received[1], json({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", {{"capabilities", json::object()}}}}));
  EXPECT_EQ(received[2]["method"], "textDocument/didOpen");
  EXPECT_EQ(received[2]["params"], json({{"textDocument",
                                          {{"languageId", "shellscript"},
                                           {"text", "echo hi\n"},
                                           {"uri", root_uri + "/src/run.sh"},
                                           {"version", 1}}}}));

  // The same path again is refused; another file joins the same session.
  EXPECT_EQ(open("src/run.sh", LspLanguage::bash), std::unexpected(std::string("document is already open")));
  write("src/b.sh", "ls\n");
  auto second = open("src/b.sh", LspLanguage::bash, "ls\n");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->session_id, opened->session_id);
  EXPECT_EQ(second->opened_documents, 2U);
}

TEST_F(SessionManager, RequestsAreCheckedBeforeAnyServerStarts) {
  struct Case {
    LspDocumentRequest request;
    std::string error;
  };
  const std::string invalid = "document content or version is invalid";
  const std::vector<Case> cases{
      {{"ws-1", "src/run.sh", LspLanguage::bash, std::string("a\0b", 3), 1}, invalid},
      {{"ws-1", "src/run.sh", LspLanguage::bash, std::string(8'388'609, 'a'), 1}, invalid},
      {{"ws-1", "src/run.sh", LspLanguage::bash, "a", 0}, invalid},
      {{"", "src/run.sh", LspLanguage::bash, "a", 1}, "workspace ID is invalid"},
      {{"a/b", "src/run.sh", LspLanguage::bash, "a", 1}, "workspace ID is invalid"},
      {{std::string(257, 'w'), "src/run.sh", LspLanguage::bash, "a", 1}, "workspace ID is invalid"},
      {{"ws-1", "../run.sh", LspLanguage::bash, "a", 1}, "workspace file path is invalid"},
      {{"ws-1", "src/none.sh", LspLanguage::bash, "a", 1}, "workspace document was not found"},
      {{"ws-1", "src", LspLanguage::bash, "a", 1}, "workspace document is outside the selected workspace"},
  };
  for (const auto& [request, error] : cases) {
    EXPECT_EQ(open_language_server_document(request, workspace_, manager_), std::unexpected(error)) << error;
  }
  std::ofstream(base_ / "secret.sh") << "x";
  fs::create_symlink(base_ / "secret.sh", workspace_ / "src" / "link.sh");
  EXPECT_EQ(open("src/link.sh", LspLanguage::bash),
            std::unexpected(std::string("workspace document is outside the selected workspace")));
  EXPECT_TRUE(manager_.sessions.empty());
  EXPECT_FALSE(fs::exists(base_ / "log.jsonl"));
}

TEST_F(SessionManager, ABrokenFrameCrashesTheSessionAndTheNextOpenReplacesIt) {
  struct Case {
    const char* frame;
    const char* failure;
    const char* file;
    LspLanguage language;
  };
  const Case cases[] = {
      {"content-length: 2\r\n\r\n{}", "language server frame has invalid Content-Length", "src/run.sh",
       LspLanguage::bash},
      // Framed well, but no JSON: the session fails at once rather than waiting for its answer.
      {"Content-Length: 9\r\n\r\nnot json!", "language server message is invalid JSON", "app.py",
       LspLanguage::python},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    script({{"methods", {{"initialize", json::array({{{"raw", c.frame}}})}}}});
    EXPECT_EQ(open(c.file, c.language), std::unexpected(std::string(c.failure)));
    const auto first = session(c.language).session_id;
    EXPECT_EQ(session(c.language).state, LanguageServerState::crashed);

    script(json::object());
    auto replaced = open(c.file, c.language);
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_NE(replaced->session_id, first);
    EXPECT_EQ(replaced->generation, 1U);
  }
}

TEST_F(SessionManager, TheInitializeAnswerDecidesReadyOrCrashed) {
  // A request of the server that reuses the id is answered, and the handshake waits on.
  script(json::parse(R"({"methods": {"initialize": [
      {"send": {"jsonrpc": "2.0", "id": 1, "method": "workspace/configuration"}},
      {"send": {"jsonrpc": "2.0", "id": "$id", "result": {"capabilities": {}}}}]}})"));
  auto opened = open("src/run.sh", LspLanguage::bash);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->state, LanguageServerState::ready);
  EXPECT_TRUE(session(LspLanguage::bash).initialized);
  const auto received = log_of_at_least(2);
  ASSERT_GE(received.size(), 2U);
  EXPECT_EQ(received[1], json({{"id", 1}, {"jsonrpc", "2.0"}, {"result", json::array()}}));

  script(json::parse(R"({"methods": {"initialize": [
      {"send": {"jsonrpc": "2.0", "id": "$id", "result": null, "error": {"message": "no root"}}}]}})"));
  EXPECT_EQ(open("app.py", LspLanguage::python, "x = 1\n"), std::unexpected(std::string("no root")));
  EXPECT_EQ(session(LspLanguage::python).state, LanguageServerState::crashed);
  EXPECT_FALSE(session(LspLanguage::python).initialized);
  EXPECT_EQ(session(LspLanguage::python).last_error, "no root");
}

TEST_F(SessionManager, AServerThatNeverAnswersTimesOutAndIsAskedAgainOnTheNextOpen) {
  script(json::parse(R"({"methods": {"initialize": []}})"));
  EXPECT_EQ(open("src/run.sh", LspLanguage::bash),
            std::unexpected(std::string("language server initialization timed out")));
  EXPECT_EQ(session(LspLanguage::bash).state, LanguageServerState::starting);
  EXPECT_EQ(open("src/run.sh", LspLanguage::bash),
            std::unexpected(std::string("language server initialization timed out")));
  const auto received = log();
  ASSERT_EQ(received.size(), 2U);
  EXPECT_EQ(received[1]["method"], "initialize");
  EXPECT_EQ(received[1]["id"], 2);
}

TEST_F(SessionManager, SessionAndDocumentLimitsLeaveTheCounterUnchanged) {
  for (int i = 0; i < 16; ++i) {
    auto shared = brindlemoor::testing::add_ready_session(manager_, "other-" + std::to_string(i), LspLanguage::go,
                                                          workspace_);
    shared->session.open_documents["a.go"] = {"x", 1};
  }
  EXPECT_EQ(open("src/run.sh", LspLanguage::bash),
            std::unexpected(std::string("language server session limit was reached")));
  stop_language_server_sessions(manager_, "other-0");

  ASSERT_TRUE(open("src/run.sh", LspLanguage::bash));
  const auto counted = manager_.document_bytes->load();
  auto& bash = session(LspLanguage::bash);
  write("src/more.sh", "x");
  for (int i = 0; i < 99; ++i) bash.open_documents["d" + std::to_string(i)] = {"", 1};
  EXPECT_EQ(open("src/more.sh", LspLanguage::bash, "x"),
            std::unexpected(std::string("language server document limits were reached")));
  for (int i = 0; i < 99; ++i) bash.open_documents.erase("d" + std::to_string(i));
  bash.open_documents["big"] = {std::string(33'554'432 - 8, 'b'), 1};
  EXPECT_EQ(open("src/more.sh", LspLanguage::bash, "x"),
            std::unexpected(std::string("language server document limits were reached")));
  bash.open_documents.erase("big");
  manager_.document_bytes->store(134'217'728);
  EXPECT_EQ(open("src/more.sh", LspLanguage::bash, "x"),
            std::unexpected(std::string("global language server document limits were reached")));
  EXPECT_EQ(manager_.document_bytes->load(), 134'217'728U);
  manager_.document_bytes->store(counted);
  EXPECT_TRUE(open("src/more.sh", LspLanguage::bash, "x"));
  EXPECT_EQ(manager_.document_bytes->load(), counted + 1);
}

TEST_F(SessionManager, StopEndsTheServerAtOnceAndTheSweepRetiresIdleSessions) {
  ASSERT_TRUE(open("src/run.sh", LspLanguage::bash));
  auto& bash = session(LspLanguage::bash);
  retire_language_server_session(*manager_.sessions.at({"ws-1", LspLanguage::bash}), *manager_.document_bytes);
  EXPECT_EQ(manager_.document_bytes->load(), 0U);
  const auto status = language_server_session_status(bash);
  EXPECT_EQ(status.state, LanguageServerState::stopped);
  EXPECT_EQ(status.generation, 2U);
  EXPECT_EQ(status.opened_documents, 0U);
  EXPECT_FALSE(bash.process);
  EXPECT_FALSE(bash.writer_queue);
  sweep_language_server_sessions(manager_);
  EXPECT_TRUE(manager_.sessions.empty());

  // Stop queues "shutdown" as a notification, then closes the queue.
  auto idle = brindlemoor::testing::add_ready_session(manager_, "ws-2", LspLanguage::go, workspace_);
  const auto queue = idle->session.writer_queue;
  stop_language_server_session(idle->session);
  EXPECT_EQ(brindlemoor::testing::next_sent_message(*queue),
            json({{"jsonrpc", "2.0"}, {"method", "shutdown"}, {"params", nullptr}}));

  // Idle for 300 s without documents: retired; with a document: kept.
  auto quiet = brindlemoor::testing::add_ready_session(manager_, "ws-3", LspLanguage::go, workspace_);
  auto busy = brindlemoor::testing::add_ready_session(manager_, "ws-4", LspLanguage::go, workspace_);
  busy->session.open_documents["a.go"] = {"x", 1};
  quiet->session.last_activity -= lsp_idle_session_limit;
  busy->session.last_activity -= lsp_idle_session_limit;
  sweep_language_server_sessions(manager_);
  EXPECT_EQ(manager_.sessions.size(), 1U);
  EXPECT_TRUE(manager_.sessions.contains({"ws-4", LspLanguage::go}));
  EXPECT_EQ(quiet->session.state, LanguageServerState::stopped);
}

TEST_F(SessionManager, DiagnosticsOfTheServerForADeletedFileAreDropped) {
  const auto root_uri = *path_to_file_uri(workspace_);
  auto publish = [&](const std::string& relative) {
    return json({{"send",
                  {{"jsonrpc", "2.0"},
                   {"method", "textDocument/publishDiagnostics"},
                   {"params",
                    {{"uri", root_uri + "/" + relative},
                     {"diagnostics",
                      json::array({{{"message", "m"},
                                    {"range", {{"start", {{"line", 0}, {"character", 0}}},
                                               {"end", {{"line", 0}, {"character", 1}}}}},
                                    {"severity", 2}}})}}}}}});
  };
  // The deleted file's report comes first on the same stream, so it has been
  // handled once the open file's report is seen.
  script({{"methods", {{"textDocument/didOpen", json::array({publish("src/gone.sh"), publish("src/run.sh")})}}}});
  ASSERT_TRUE(open("src/run.sh", LspLanguage::bash));

  std::vector<json> events;
  for (int attempt = 0; attempt < 20 && events.empty(); ++attempt) {
    const auto polled = poll_lsp_events(manager_, "ws-1", std::chrono::milliseconds(500));
    for (const auto& event : polled["events"]) events.push_back(event);
  }
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0]["relativePath"], "src/run.sh");
  EXPECT_EQ(events[0]["documentVersion"], 1);
  EXPECT_EQ(poll_lsp_events(manager_, "ws-1", std::chrono::milliseconds(0))["events"].size(), 0U);
}

TEST_F(SessionManager, TheExitStepEndsEveryServerAndZeroesTheByteCount) {
  ASSERT_TRUE(open("src/run.sh", LspLanguage::bash));
  ASSERT_TRUE(open("app.py", LspLanguage::python, "x = 1\n"));
  const auto bash = manager_.sessions.at({"ws-1", LspLanguage::bash});
  const auto python = manager_.sessions.at({"ws-1", LspLanguage::python});
  const std::vector<pid_t> servers{bash->session.process->process_id(), python->session.process->process_id()};
  EXPECT_EQ(manager_.document_bytes->load(), 14U);

  shut_down_language_servers(manager_);
  EXPECT_TRUE(manager_.sessions.empty());
  EXPECT_EQ(manager_.document_bytes->load(), 0U);
  for (const auto& shared : {bash, python}) {
    EXPECT_EQ(shared->session.state, LanguageServerState::stopped);
    EXPECT_FALSE(shared->session.process);
    EXPECT_TRUE(shared->session.open_documents.empty());
  }
  // The servers have been killed and reaped.
  for (const auto pid : servers) {
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
}

}  // namespace
}  // namespace brindlemoor::lsp
