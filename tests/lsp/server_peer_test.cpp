#include "lsp/sessions/server_peer.hpp"

#include "fixtures/temp_dir.hpp"
#include "lsp/common/lsp_paths.hpp"
#include "lsp/features/feature_requests.hpp"
#include "lsp/lsp_test_support.hpp"
#include "lsp/sessions/jsonrpc_framing.hpp"
#include "lsp/sessions/server_messages.hpp"
#include "support/random/uuid.hpp"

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

// The session's peer alone, over a writer queue of `capacity` frames.
struct BarePeer {
  explicit BarePeer(std::size_t capacity = lsp_writer_queue_capacity)
      : queue(std::make_shared<LspWriterQueue>(capacity)), peer(make_language_server_peer(queue, inbound)) {}

  std::shared_ptr<LspInboundChannel> inbound = std::make_shared<LspInboundChannel>(lsp_inbound_capacity);
  std::shared_ptr<LspWriterQueue> queue;
  std::shared_ptr<jsonrpc::Peer> peer;
};

TEST(ServerPeerFraming, FramesInOneReadOrSplitOverSeveralAnswerTheirRequestsInOrder) {
  BarePeer side;
  auto first = side.peer->request("first", nullptr);
  auto second = side.peer->request("second", nullptr);
  auto third = side.peer->request("third", nullptr);
  ASSERT_TRUE(first && second && third);
  // Two frames in one read, a header the peer passes over before the second.
  ASSERT_TRUE(side.peer->feed(frame(R"({"id":2,"result":"two"})") + "Content-Type: application/vscode-jsonrpc\r\n" +
                              frame(R"({"id":1,"result":"one"})")));
  EXPECT_EQ(first->take(), json("one"));
  EXPECT_EQ(second->take(), json("two"));

  const auto bytes = frame(R"({"jsonrpc":"2.0","id":3,"result":"three"})");
  ASSERT_TRUE(side.peer->feed(bytes.substr(0, 10)));
  ASSERT_TRUE(side.peer->feed(bytes.substr(10, 15)));
  EXPECT_FALSE(third->answered());
  ASSERT_TRUE(side.peer->feed(bytes.substr(25)));
  EXPECT_EQ(third->take(), json("three"));
}

TEST(ServerPeerFraming, ContentLengthIsReadStrictlyAndFaultsAreNamed) {
  struct Case {
    std::string header;
    std::optional<std::string> error;
  };
  const std::string invalid = "language server frame has invalid Content-Length";
  const std::vector<Case> cases{
      {"Content-Length: +12", std::nullopt},
      {"Content-Length:12  ", std::nullopt},
      {"Content-Type: x\r\nContent-Length: 12\r\nContent-Length: 99", std::nullopt},
      {"content-length: 12", invalid},
      {"Content-Length: -12", invalid},
      {"Content-Length: +", invalid},
      {"Content-Length: ", invalid},
      {"Content-Length: 1 2", invalid},
      {"Content-Length: 0x0C", invalid},
      {"Content-Length: 99999999999999999999999", invalid},
      {"Content-Length: 12\xFF", "language server headers are not UTF-8"},
      {"Content-Length: 2097153", "language server message exceeds the 2MiB limit"},
  };
  for (const auto& [header, error] : cases) {
    BarePeer side;
    auto pending = side.peer->request("x", nullptr);
    ASSERT_TRUE(pending);
    const auto fed = side.peer->feed(header + "\r\n\r\n" + R"({"id":12345})");
    if (error) {
      ASSERT_FALSE(fed) << header;
      EXPECT_EQ(lsp_frame_fault_text(fed.error().fault), *error) << header;
      EXPECT_TRUE(side.peer->closed()) << header;
    } else {
      ASSERT_TRUE(fed) << header;
      EXPECT_FALSE(side.peer->closed()) << header;
    }
  }
}

TEST(ServerPeerFraming, ABodyAtTheLimitWaitsAndOneThatIsNoJsonEndsTheStream) {
  BarePeer at_limit;
  EXPECT_TRUE(at_limit.peer->feed("Content-Length: 2097152\r\n\r\n{"));
  EXPECT_FALSE(at_limit.peer->closed());
  // Never more than a message and its headers held.
  BarePeer held;
  EXPECT_FALSE(held.peer->feed(std::string(2'097'152 + 16'385, 'x')));

  for (const std::string body : {"", "{", "\"\xC3\"", "1 2"}) {
    BarePeer side;
    auto pending = side.peer->request("x", nullptr);
    ASSERT_TRUE(pending);
    static_cast<void>(side.queue->try_pop());
    const auto fed = side.peer->feed(frame(body) + frame(R"({"id":1,"result":"after"})"));
    ASSERT_FALSE(fed) << body;
    EXPECT_EQ(lsp_frame_fault_text(fed.error().fault), "language server message is invalid JSON");
    // Nothing is answered, and what comes after is not read.
    EXPECT_FALSE(next_sent_message(*side.queue)) << body;
    const auto failed = pending->take();
    ASSERT_FALSE(failed) << body;
    EXPECT_EQ(failed.error().code, jsonrpc::peer_closed);
    EXPECT_EQ(failed.error().message, "language server message is invalid JSON");
  }
}

TEST(ServerPeerSending, RequestIdsAreUsedUpAndQueueFailuresNamed) {
  BarePeer side(2);
  auto first = side.peer->request("initialize", json::object());
  auto second = side.peer->request("x", json::object());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->id(), 1U);
  EXPECT_EQ(second->id(), 2U);
  const auto full = side.peer->request("x", json::object());
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(),
            (jsonrpc::RpcError{jsonrpc::send_failed,
                               "language server write queue is unavailable: sending on a full channel", nullptr}));
  static_cast<void>(side.queue->try_pop());
  auto after = side.peer->request("x", json::object());
  ASSERT_TRUE(after);
  EXPECT_EQ(after->id(), 4U);

  side.queue.reset();
  const auto gone = side.peer->request("x", json::object());
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "language server is unavailable");
}

}  // namespace
}  // namespace brindlemoor::lsp
