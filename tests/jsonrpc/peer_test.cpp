#include "jsonrpc/peer.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace brindlemoor::jsonrpc {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The other side's view of what a peer wrote: every message, decoded.
class Written {
 public:
  explicit Written(Framing framing) : decoder_(framing) {}

  WriteBytes writer() {
    return [this](std::string bytes) -> std::expected<void, std::string> {
      {
        std::lock_guard lock(mutex_);
        const auto bodies = decoder_.feed(bytes).value();
        for (const auto& body : bodies) messages_.push_back(json::parse(body));
      }
      arrived_.notify_all();
      return {};
    };
  }

  // The count-th message (from 1), once it is written.
  json wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return messages_.size() >= count; });
    return messages_[count - 1];
  }

  std::vector<json> all() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  FrameDecoder decoder_;
  std::vector<json> messages_;
};

struct PeerFixture {
  explicit PeerFixture(Framing framing = Framing::newline, PeerOptions options = {}) : written(framing) {
    options.framing = framing;
    options.write = written.writer();
    peer.emplace(std::move(options));
  }

  void receive(const json& message) { ASSERT_TRUE(peer->feed(encode_frame(peer->framing(), message.dump()))); }

  Written written;
  std::optional<Peer> peer;
};

json answer(std::uint64_t id, json result) { return {{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}}; }

Clock::time_point soon() { return Clock::now() + 30s; }

TEST(JsonRpcPeer, CallsAnsweredOutOfOrderEachGetTheirOwnAnswer) {
  for (const auto framing : {Framing::newline, Framing::content_length}) {
    PeerFixture side(framing);
    auto first = side.peer->request("first", {{"n", 1}});
    auto second = side.peer->request("second", nullptr);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(side.written.wait_for(1), json({{"id", 1}, {"jsonrpc", "2.0"}, {"method", "first"}, {"params", {{"n", 1}}}}));
    // No params are written for none.
    EXPECT_EQ(side.written.wait_for(2), json({{"id", 2}, {"jsonrpc", "2.0"}, {"method", "second"}}));

    // Both answers in one read, the later request's first.
    ASSERT_TRUE(side.peer->feed(encode_frame(framing, answer(2, "two").dump()) +
                                encode_frame(framing, answer(1, "one").dump())));
    EXPECT_EQ(first->take(), json("one"));
    EXPECT_EQ(second->take(), json("two"));
    // A wait after the answer was taken (by another waiter, say) ends at once.
    EXPECT_TRUE(first->wait_until(Clock::now()));
    EXPECT_FALSE(first->answered());
  }
}

TEST(JsonRpcPeer, ABlockedCallWakesForItsAnswerAnErrorOrItsStop) {
  struct Case {
    std::function<void(PeerFixture&, std::stop_source&)> reply;
    CallResult expected;
  };
  const std::vector<Case> cases{
      {[](PeerFixture& side, std::stop_source&) { side.receive(answer(1, {{"ok", true}})); }, json{{"ok", true}}},
      {[](PeerFixture& side, std::stop_source&) {
         side.receive({{"error", {{"code", -32002}, {"message", "not ready"}, {"data", {1}}}}, {"id", 1}});
       },
       std::unexpected(RpcError{-32002, "not ready", {1}})},
      {[](PeerFixture&, std::stop_source& stop) { stop.request_stop(); },
       std::unexpected(RpcError{call_stopped, "JSON-RPC call was stopped", nullptr})},
      {[](PeerFixture& side, std::stop_source&) { side.peer->close("server exited"); },
       std::unexpected(RpcError{peer_closed, "server exited", nullptr})},
  };
  for (const auto& [reply, expected] : cases) {
    PeerFixture side;
    std::stop_source stop;
    std::jthread other_side([&] {
      side.written.wait_for(1);
      reply(side, stop);
    });
    EXPECT_EQ(side.peer->call("wait", nullptr, soon(), stop.get_token()), expected);
  }
}

TEST(JsonRpcPeer, ACallPastItsDeadlineFailsAndItsLateAnswerIsDropped) {
  PeerFixture side;
  EXPECT_EQ(side.peer->call("slow", nullptr, Clock::now() + 10ms),
            std::unexpected(RpcError{call_timed_out, "JSON-RPC call slow timed out", nullptr}));
  side.receive(answer(1, "late"));
  // The next call takes the next id and only its own answer.
  auto next = side.peer->request("next", nullptr);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->id(), 2U);
  EXPECT_FALSE(next->answered());
  side.receive(answer(2, "mine"));
  EXPECT_EQ(next->take(), json("mine"));
}

TEST(JsonRpcPeer, ANumberedRequestSkipsAheadAndNeverReusesANumber) {
  PeerFixture side;
  auto first = side.peer->request("first", nullptr);
  auto fourth = side.peer->request_numbered(4, "fourth", nullptr);
  ASSERT_TRUE(first && fourth);
  EXPECT_EQ(side.written.wait_for(2), json({{"id", 4}, {"jsonrpc", "2.0"}, {"method", "fourth"}}));
  for (const std::uint64_t taken : {1, 3, 4}) {
    const auto refused = side.peer->request_numbered(taken, "again", nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, send_failed);
  }
  auto next = side.peer->request("next", nullptr);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->id(), 5U);
  side.receive(answer(4, "four"));
  EXPECT_EQ(fourth->take(), json("four"));
  EXPECT_EQ(side.written.all().size(), 3U);
}

TEST(JsonRpcPeer, AnUnawaitedRequestsAnswerGoesToItsHandlerInTurnAndOnlyOnce) {
  std::vector<std::pair<std::uint64_t, CallResult>> handed;
  std::vector<std::string> order;
  PeerOptions options;
  options.on_unawaited_answer = [&](std::uint64_t id, CallResult answer) {
    handed.emplace_back(id, std::move(answer));
    order.emplace_back("answer");
  };
  options.on_notification = [&](const std::string& method, const json&) { order.push_back(method); };
  PeerFixture side(Framing::newline, std::move(options));
  auto awaited = side.peer->request("awaited", nullptr);
  const auto unawaited = side.peer->request_unawaited("unawaited", {{"n", 1}});
  ASSERT_TRUE(awaited && unawaited);
  EXPECT_EQ(*unawaited, 2U);
  EXPECT_EQ(side.written.wait_for(2),
            json({{"id", 2}, {"jsonrpc", "2.0"}, {"method", "unawaited"}, {"params", {{"n", 1}}}}));

  side.receive({{"jsonrpc", "2.0"}, {"method", "before"}});
  side.receive({{"error", {{"code", -32001}, {"message", "no"}}}, {"id", 2}, {"jsonrpc", "2.0"}});
  side.receive(answer(2, "again"));
  side.receive(answer(1, "waited"));
  EXPECT_EQ(order, (std::vector<std::string>{"before", "answer"}));
  ASSERT_EQ(handed.size(), 1U);
  EXPECT_EQ(handed[0].first, 2U);
  EXPECT_EQ(handed[0].second, (std::unexpected(RpcError{-32001, "no", nullptr})));
  EXPECT_EQ(awaited->take(), json("waited"));

  side.peer->close("gone");
  EXPECT_EQ(side.peer->request_unawaited("late", nullptr), std::unexpected(RpcError{peer_closed, "gone", nullptr}));
}

TEST(JsonRpcPeer, CloseFailsEveryPendingCallAndEverySendAfterIt) {
  PeerFixture side;
  auto first = side.peer->request("a", nullptr);
  auto second = side.peer->request("b", nullptr);
  ASSERT_TRUE(first && second);
  side.peer->close("language server exited");
  side.peer->close("a later reason");
  const auto closed = std::unexpected(RpcError{peer_closed, "language server exited", nullptr});
  EXPECT_EQ(first->take(), closed);
  EXPECT_EQ(second->take(), closed);
  EXPECT_EQ(side.peer->call("c", nullptr, soon()), closed);
  EXPECT_EQ(side.peer->notify("d", nullptr), closed);
  // Bytes after the close are not read.
  side.receive({{"id", 9}, {"method", "ping"}});
  EXPECT_EQ(side.written.all().size(), 2U);
}

TEST(JsonRpcPeer, ARequestOfTheOtherSideIsAnsweredWhenItsHandlerIsReady) {
  std::optional<Responder> held;
  std::vector<std::pair<std::string, json>> notes;
  PeerFixture side(Framing::content_length,
                   {.on_request = [&](const std::string& method, json params, Responder responder) {
                      EXPECT_EQ(method, "tools/call");
                      EXPECT_EQ(params, json({{"name", "x"}}));
                      held.emplace(std::move(responder));
                    },
                    .on_notification = [&](const std::string& method, json params) {
                      notes.emplace_back(method, std::move(params));
                    }});
  side.receive({{"id", "call-7"}, {"jsonrpc", "2.0"}, {"method", "tools/call"}, {"params", {{"name", "x"}}}});
  side.receive({{"jsonrpc", "2.0"}, {"method", "progress"}});
  ASSERT_TRUE(held);
  EXPECT_TRUE(side.written.all().empty());
  EXPECT_EQ(notes, (std::vector<std::pair<std::string, json>>{{"progress", nullptr}}));

  ASSERT_TRUE(held->result({{"content", json::array()}}));
  EXPECT_EQ(side.written.wait_for(1), json({{"id", "call-7"}, {"jsonrpc", "2.0"}, {"result", {{"content", json::array()}}}}));
  EXPECT_FALSE(held->result(nullptr));
  EXPECT_EQ(side.written.all().size(), 1U);
}

TEST(JsonRpcPeer, ARequestLeftUnansweredIsAnsweredWithAnInternalError) {
  PeerFixture side(Framing::newline, {.on_request = [](const std::string&, json, Responder) {}});
  side.receive({{"id", 4}, {"method", "forgotten"}});
  EXPECT_EQ(side.written.wait_for(1)["error"]["code"], internal_error);
  EXPECT_EQ(side.written.wait_for(1)["id"], 4);
}

TEST(JsonRpcPeer, FaultyMessagesAreAnsweredWithTheirStandardErrors) {
  struct Case {
    std::string body;
    std::optional<json> id;  // none: nothing is answered
    int code = 0;
  };
  const std::vector<Case> cases{
      {"{\"id\":1,", json(nullptr), parse_error},
      {"[1,2]", json(nullptr), invalid_request},
      {"\"text\"", json(nullptr), invalid_request},
      {R"({"id":3,"method":7})", json(3), invalid_request},
      {R"({"id":{"a":1},"method":"x"})", json(nullptr), invalid_request},
      {R"({"id":5})", json(5), invalid_request},
      {R"({"id":"u","method":"nobody/serves"})", json("u"), method_not_found},
      {R"({"method":"unheard"})", std::nullopt, 0},
      {R"({"method":9})", std::nullopt, 0},
      // An answer to no call of this side is dropped, never answered.
      {R"({"id":77,"result":1})", std::nullopt, 0},
      {R"({"id":null,"error":{"code":-32700,"message":"Parse error"}})", std::nullopt, 0},
  };
  for (const auto& [body, id, code] : cases) {
    PeerFixture side;
    ASSERT_TRUE(side.peer->feed(body + "\n")) << body;
    const auto written = side.written.all();
    if (!id) {
      EXPECT_TRUE(written.empty()) << body;
      continue;
    }
    ASSERT_EQ(written.size(), 1U) << body;
    EXPECT_EQ(written[0]["id"], *id) << body;
    EXPECT_EQ(written[0]["error"]["code"], code) << body;
    // The peer reads on after any of them.
    EXPECT_FALSE(side.peer->closed()) << body;
  }
}

TEST(JsonRpcPeer, AStrictPeerTakesOnlyExactRequestsAndAWithdrawnOneIsNeverAnswered) {
  std::optional<Responder> kept;
  PeerFixture side(Framing::newline,
                   {.on_request = [&](const std::string&, json, Responder responder) { kept = std::move(responder); },
                    .strict_requests = true,
                    .invalid_request_text = "Not exact."});
  const std::pair<std::string, json> refused[] = {
      {R"({"id":1,"method":"x"})", 1},
      {R"({"jsonrpc":"1.0","id":2,"method":"x"})", 2},
      {R"({"jsonrpc":"2.0","id":3,"method":"x","extra":0})", 3},
      {R"({"jsonrpc":"2.0","id":")" + std::string(257, 'i') + R"(","method":"x"})", std::string(257, 'i')},
  };
  for (const auto& [body, id] : refused) {
    ASSERT_TRUE(side.peer->feed(body + "\n")) << body;
    EXPECT_EQ(side.written.all().back(),
              (json{{"error", {{"code", invalid_request}, {"message", "Not exact."}}}, {"id", id}, {"jsonrpc", "2.0"}}));
  }
  EXPECT_FALSE(kept);
  ASSERT_TRUE(side.peer->feed(R"({"jsonrpc":"2.0","id":4,"method":"x","params":{}})" "\n"));
  ASSERT_TRUE(kept);
  kept->drop();
  kept.reset();
  EXPECT_EQ(side.written.all().size(), std::size(refused));
}

TEST(JsonRpcPeer, AnOversizedMessageEndsTheStreamAndFailsThePendingCalls) {
  PeerFixture side(Framing::content_length, {.message_limit = 64});
  auto pending = side.peer->request("a", nullptr);
  ASSERT_TRUE(pending);
  const auto fed = side.peer->feed("Content-Length: 65\r\n\r\n");
  ASSERT_FALSE(fed);
  EXPECT_EQ(fed.error().fault, FrameFault::too_large);
  EXPECT_TRUE(side.peer->closed());
  EXPECT_EQ(pending->take(), std::unexpected(RpcError{peer_closed, fed.error().text, nullptr}));

  // Nor is anything past the limit sent.
  PeerFixture small(Framing::newline, {.message_limit = 64});
  EXPECT_EQ(small.peer->call("m", std::string(64, 'x'), soon()).error().code, send_failed);
  EXPECT_TRUE(small.written.all().empty());
}

// The protocol over the peer names the break, so that a waiting call and
// whoever reads the stream's end report the same reason.
TEST(JsonRpcPeer, ABrokenStreamFailsThePendingCallsWithTheProtocolsOwnWords) {
  PeerOptions options;
  options.fault_text = [](const FrameError& error) {
    return error.fault == FrameFault::invalid_length ? "server frame is broken" : "other";
  };
  PeerFixture side(Framing::content_length, std::move(options));
  auto pending = side.peer->request("a", nullptr);
  ASSERT_TRUE(pending);
  const auto fed = side.peer->feed("Content-Length: x\r\n\r\n");
  ASSERT_FALSE(fed);
  EXPECT_EQ(fed.error().fault, FrameFault::invalid_length);
  EXPECT_EQ(pending->take(), std::unexpected(RpcError{peer_closed, "server frame is broken", nullptr}));
}

TEST(JsonRpcPeer, TwoPeersOverEachOthersBytesServeEachOther) {
  for (const auto framing : {Framing::newline, Framing::content_length}) {
    std::optional<Peer> client;
    std::vector<json> progress;
    Peer server({.framing = framing,
                 .write = [&](std::string bytes) -> std::expected<void, std::string> {
                   if (auto fed = client->feed(bytes); !fed) return std::unexpected(fed.error().text);
                   return {};
                 },
                 .on_request = [&](const std::string& method, json params, Responder responder) {
                   if (method != "add") {
                     static_cast<void>(responder.error(unknown_method_error(method)));
                     return;
                   }
                   static_cast<void>(responder.result(params[0].get<int>() + params[1].get<int>()));
                 }});
    client.emplace(PeerOptions{.framing = framing,
                               .write = [&](std::string bytes) -> std::expected<void, std::string> {
                                 if (auto fed = server.feed(bytes); !fed) return std::unexpected(fed.error().text);
                                 return {};
                               },
                               .on_notification = [&](const std::string&, json params) { progress.push_back(params); }});
    EXPECT_EQ(client->call("add", json::array({2, 3}), soon()), json(5));
    EXPECT_EQ(client->call("sub", json::array({2, 3}), soon()),
              std::unexpected(RpcError{method_not_found, "Method not found: sub", nullptr}));
    ASSERT_TRUE(server.notify("progress", {{"done", 1}}));
    EXPECT_EQ(progress, (std::vector<json>{{{"done", 1}}}));
  }
}

}  // namespace
}  // namespace brindlemoor::jsonrpc
