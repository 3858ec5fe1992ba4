#include "lsp/server_peer.hpp"

#include "fixtures/temp_dir.hpp"
#include "lsp/feature_requests.hpp"
#include "lsp/lsp_paths.hpp"
#include "lsp/lsp_test_support.hpp"
#include "lsp/server_messages.hpp"
#include "support/uuid.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

namespace brindlemoor::lsp {
namespace {

namespace fs = std::filesystem;
using brindlemoor::testing::frame;
using brindlemoor::testing::next_sent_message;
using nlohmann::json;

// A ready python session with app.py open, whose server's bytes the test
// feeds to the session's peer as its reader thread would.
class ServerPeer : public ::testing::Test {
 protected:
  ServerPeer() {
    std::ofstream(root_ / "app.py") << "x = 1\n";
    session().open_documents["app.py"] = {"x = 1\n", 1};
  }
  LanguageServerSession& session() { return shared_->session; }
  void server_writes(const json& message) { ASSERT_TRUE(session().peer->feed(frame(message.dump()))); }

  brindlemoor::testing::TempDir dir_;
  fs::path root_ = fs::canonical(dir_.path());
  LanguageServerManager manager_{std::nullopt};
  std::shared_ptr<SharedLanguageServerSession> shared_ =
      brindlemoor::testing::add_ready_session(manager_, "ws", LspLanguage::python, root_);
};

TEST_F(ServerPeer, AWaitingPollEndsWithWhatThePeerGetsForItsRequest) {
  // What the server's side does once the request is out.
  struct Case {
    std::function<void(jsonrpc::Peer&, const json& id)> server;
    std::string status;
    json contents;  // of the decoded hover
    json error;
  };
  const auto writes = [](jsonrpc::Peer& peer, const json& message) {
    EXPECT_TRUE(peer.feed(frame(message.dump())));
  };
  const std::vector<Case> cases{
      {[&](jsonrpc::Peer& peer, const json& id) {
         writes(peer, {{"jsonrpc", "2.0"}, {"id", id}, {"result", {{"contents", "int"}}}});
       },
       "completed", "int", nullptr},
      {[&](jsonrpc::Peer& peer, const json& id) {
         writes(peer, {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32800}, {"message", "cancelled"}}}});
       },
       "error", nullptr, "cancelled"},
      {[](jsonrpc::Peer& peer, const json&) { peer.close("language server exited unexpectedly"); },
       "error", nullptr, "language server exited unexpectedly"},
  };
  for (const auto& [server, status, contents, error] : cases) {
    const auto request_id = support::new_uuid_text();
    ASSERT_TRUE(start_lsp_feature_request(
        manager_, {"ws", LspLanguage::python, session().session_id, request_id, "app.py", 1, session().generation,
                   "hover", "textDocument/hover", {{"position", {{"line", 0}, {"character", 0}}}}}));
    const auto id = (*next_sent_message(*session().writer_queue))["id"];
    std::jthread reader([&, peer = session().peer] { server(*peer, id); });
    auto done = poll_lsp_feature(manager_, {"ws", session().session_id, request_id, std::nullopt, std::chrono::seconds(60)});
    ASSERT_TRUE(done) << status;
    EXPECT_EQ((*done)["status"], status);
    EXPECT_EQ((*done)["result"].is_null() ? json() : (*done)["result"]["contents"], contents);
    EXPECT_EQ((*done)["error"], error);
  }
}

TEST_F(ServerPeer, TheServersRequestsAreAnsweredAtOnceAndItsDiagnosticsReachTheSession) {
  server_writes({{"jsonrpc", "2.0"}, {"id", "cfg"}, {"method", "workspace/configuration"}, {"params", {{"items", {1, 2}}}}});
  EXPECT_EQ(next_sent_message(*session().writer_queue),
            json({{"id", "cfg"}, {"jsonrpc", "2.0"}, {"result", {nullptr, nullptr}}}));
  server_writes({{"jsonrpc", "2.0"}, {"id", 3}, {"method", "window/showMessageRequest"}});
  EXPECT_EQ(next_sent_message(*session().writer_queue),
            json({{"error", {{"code", -32601}, {"message", "language server method is not supported"}}},
                  {"id", 3},
                  {"jsonrpc", "2.0"}}));

  server_writes({{"jsonrpc", "2.0"}, {"method", "window/logMessage"}, {"params", {{"message", "hi"}}}});
  server_writes({{"jsonrpc", "2.0"},
                 {"method", "textDocument/publishDiagnostics"},
                 {"params",
                  {{"uri", *path_to_file_uri(root_ / "app.py")},
                   {"diagnostics", json::array({{{"message", "m"},
                                                 {"range", {{"start", {{"line", 0}, {"character", 0}}},
                                                            {"end", {{"line", 0}, {"character", 1}}}}}}})}}}});
  pump_language_server_messages(session());
  ASSERT_EQ(session().events.size(), 1U);
  EXPECT_EQ(session().events[0].relative_path, "app.py");
  EXPECT_EQ(session().events[0].document_version, 1U);
}

}  // namespace
}  // namespace brindlemoor::lsp
