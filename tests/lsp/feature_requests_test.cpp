#include "lsp/features/feature_requests.hpp"

#include "fixtures/temp_dir.hpp"
#include "lsp/lsp_test_support.hpp"
#include "support/random/uuid.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace brindlemoor::lsp {
namespace {

namespace fs = std::filesystem;
using brindlemoor::testing::next_sent_message;
using brindlemoor::testing::server_says;
using nlohmann::json;

// A ready python session with app.py open at version 2.
class FeatureRequests : public ::testing::Test {
 protected:
  FeatureRequests() { session().open_documents["app.py"] = {"x = 1\n", 2}; }
  LanguageServerSession& session() { return shared_->session; }
  LspFeatureStart hover(std::string request_id = support::new_uuid_text()) {
    return {"ws", LspLanguage::python, session().session_id, std::move(request_id), "app.py", 2, 1, "hover",
            "textDocument/hover", {{"position", {{"line", 0}, {"character", 0}}}}};
  }
  LspFeaturePoll poll(const std::string& request_id, std::chrono::milliseconds timeout = {}) {
    return {"ws", session().session_id, request_id, std::nullopt, timeout};
  }

  brindlemoor::testing::TempDir dir_;
  LanguageServerManager manager_{std::nullopt};
  std::shared_ptr<SharedLanguageServerSession> shared_ =
      brindlemoor::testing::add_ready_session(manager_, "ws", LspLanguage::python, fs::canonical(dir_.path()));
};

TEST_F(FeatureRequests, AStartIsPolledUntilItsAnswerAndThenRemoved) {
  const auto id = support::new_uuid_text();
  auto started = start_lsp_feature_request(manager_, hover(id));
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->dump(), json({{"error", nullptr}, {"feature", "hover"}, {"generation", 1}, {"requestId", id},
                                   {"sessionId", session().session_id}, {"status", "running"}})
                                 .dump());
  const auto sent = next_sent_message(*session().writer_queue);
  ASSERT_TRUE(sent);
  EXPECT_EQ((*sent)["method"], "textDocument/hover");

  auto running = poll_lsp_feature(manager_, poll(id));
  ASSERT_TRUE(running);
  EXPECT_EQ((*running)["done"], false);
  EXPECT_EQ((*running)["status"], "running");

  server_says(session(), {{"jsonrpc", "2.0"}, {"id", (*sent)["id"]}, {"result", {{"contents", "int"}}}});
  auto done = poll_lsp_feature(manager_, poll(id, std::chrono::milliseconds(1000)));
  ASSERT_TRUE(done);
  EXPECT_EQ((*done)["done"], true);
  EXPECT_EQ((*done)["status"], "completed");
  EXPECT_EQ((*done)["result"]["contents"], "int");
  EXPECT_EQ(session().stored_result_bytes, 0U);
  EXPECT_EQ(poll_lsp_feature(manager_, poll(id)), std::unexpected(std::string("feature request was not found")));

  auto page = poll(id);
  page.page = 101;
  EXPECT_EQ(poll_lsp_feature(manager_, page), std::unexpected(std::string("feature page is invalid")));
}

TEST_F(FeatureRequests, AWaitingPollIsWokenByAnAnswerThatArrivesWhileItWaits) {
  const auto id = support::new_uuid_text();
  ASSERT_TRUE(start_lsp_feature_request(manager_, hover(id)));
  const auto request_id = (*next_sent_message(*session().writer_queue))["id"];
  // Before or during the wait, the answer must end it well before its time-out.
  std::jthread server([peer = session().peer, request_id] {
    const json answer = {{"jsonrpc", "2.0"}, {"id", request_id}, {"result", {{"contents", "int"}}}};
    static_cast<void>(peer->feed(brindlemoor::testing::frame(answer.dump())));
  });
  auto done = poll_lsp_feature(manager_, poll(id, std::chrono::seconds(60)));
  ASSERT_TRUE(done);
  EXPECT_EQ((*done)["status"], "completed");
}

// A message that is framed well but does not read ends the server's stream:
// the running feature is answered as an error at once, not left running.
TEST_F(FeatureRequests, AServerMessageThatIsNotJsonFailsTheRunningFeature) {
  for (const std::string body : {"not json", "\"\xFF\""}) {
    shared_ = brindlemoor::testing::add_ready_session(manager_, "ws", LspLanguage::python, fs::canonical(dir_.path()));
    session().open_documents["app.py"] = {"x = 1\n", 2};
    const auto id = support::new_uuid_text();
    ASSERT_TRUE(start_lsp_feature_request(manager_, hover(id)));
    EXPECT_FALSE(session().peer->feed(brindlemoor::testing::frame(body)));
    auto done = poll_lsp_feature(manager_, poll(id, std::chrono::seconds(60)));
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ((*done)["status"], "error");
    EXPECT_EQ((*done)["error"], "language server message is invalid JSON");
  }
}

TEST_F(FeatureRequests, StartsAreRefusedWhenStaleUnknownOrOverTheRowLimit) {
  auto stale = hover();
  stale.document_version = 1;
  EXPECT_EQ(start_lsp_feature_request(manager_, stale), std::unexpected(std::string("LSP document context is stale")));
  auto old_generation = hover();
  old_generation.generation = 0;
  EXPECT_EQ(start_lsp_feature_request(manager_, old_generation),
            std::unexpected(std::string("LSP document context is stale")));
  auto closed = hover();
  closed.relative_path = "other.py";
  EXPECT_EQ(start_lsp_feature_request(manager_, closed), std::unexpected(std::string("LSP document is not open")));
  auto bad_id = hover("not-a-uuid");
  EXPECT_EQ(start_lsp_feature_request(manager_, bad_id),
            std::unexpected(std::string("LSP feature request ID is invalid")));
  auto other_session = hover();
  other_session.session_id = support::new_uuid_text();
  EXPECT_EQ(start_lsp_feature_request(manager_, other_session),
            std::unexpected(std::string("language server session does not match the request")));
  auto other_language = hover();
  other_language.language = LspLanguage::go;
  EXPECT_EQ(start_lsp_feature_request(manager_, other_language),
            std::unexpected(std::string("language server session is not open")));

  const auto first = support::new_uuid_text();
  ASSERT_TRUE(start_lsp_feature_request(manager_, hover(first)));
  EXPECT_EQ(start_lsp_feature_request(manager_, hover(first)),
            std::unexpected(std::string("feature request ID is already in use")));
  for (int i = 1; i < 128; ++i) ASSERT_TRUE(start_lsp_feature_request(manager_, hover()));
  EXPECT_EQ(start_lsp_feature_request(manager_, hover()),
            std::unexpected(std::string("language server feature request limit was reached")));
}

TEST_F(FeatureRequests, ACancelledRequestIgnoresItsLateAnswer) {
  const auto id = support::new_uuid_text();
  ASSERT_TRUE(start_lsp_feature_request(manager_, hover(id)));
  const auto request_id = (*next_sent_message(*session().writer_queue))["id"];
  EXPECT_EQ(cancel_lsp_feature(manager_, {"ws", session().session_id, id}), true);
  EXPECT_EQ(*next_sent_message(*session().writer_queue),
            json({{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", request_id}}}}));
  server_says(session(), {{"jsonrpc", "2.0"}, {"id", request_id}, {"result", {{"contents", "late"}}}});
  EXPECT_EQ(poll_lsp_feature(manager_, poll(id)), std::unexpected(std::string("feature request was not found")));
  EXPECT_TRUE(session().features.empty());
  EXPECT_EQ(session().stored_result_bytes, 0U);
  EXPECT_EQ(cancel_lsp_feature(manager_, {"ws", session().session_id, id}), false);
  EXPECT_EQ(cancel_lsp_feature(manager_, {"other", session().session_id, id}),
            std::unexpected(std::string("language server session was not found")));
}

TEST_F(FeatureRequests, ACancellationThatCannotBeSentFailsAndLeavesTheRequestRunning) {
  const auto id = support::new_uuid_text();
  ASSERT_TRUE(start_lsp_feature_request(manager_, hover(id)));
  session().writer_queue.reset();
  EXPECT_EQ(cancel_lsp_feature(manager_, {"ws", session().session_id, id}),
            std::unexpected(std::string("language server is unavailable")));
  ASSERT_NE(find_lsp_feature_entry(session(), id), nullptr);
  EXPECT_EQ(find_lsp_feature_entry(session(), id)->status, "running");
}

TEST_F(FeatureRequests, EventsPollsReturnBoundedBatchesAndTimeOutWhenEmpty) {
  auto empty = poll_lsp_events(manager_, "ws", std::chrono::milliseconds(200));
  EXPECT_EQ(empty["events"], json::array());
  EXPECT_EQ(empty["timedOut"], true);
  EXPECT_EQ(poll_lsp_events(manager_, "ws", std::chrono::milliseconds(0))["timedOut"], false);

  for (int i = 0; i < 6; ++i) {
    LspDiagnosticsEvent event;
    event.diagnostics.assign(500, LspDiagnostic{std::nullopt, "m", {}, 1, std::nullopt});
    event.relative_path = "app.py";
    session().events.push_back(std::move(event));
  }
  session().queued_diagnostic_count = 3000;
  session().queued_diagnostic_bytes = 3000;
  auto first = poll_lsp_events(manager_, "ws", std::chrono::milliseconds(0));
  EXPECT_EQ(first["events"].size(), 4U);
  EXPECT_EQ(first["timedOut"], false);
  ASSERT_EQ(first["sessions"].size(), 1U);
  EXPECT_EQ(first["sessions"][0]["state"], "ready");
  EXPECT_EQ(session().queued_diagnostic_count, 1000U);
  EXPECT_EQ(poll_lsp_events(manager_, "ws", std::chrono::milliseconds(0))["events"].size(), 2U);

  // A crashed session is retired and no longer listed.
  session().state = LanguageServerState::crashed;
  EXPECT_EQ(poll_lsp_events(manager_, "ws", std::chrono::milliseconds(0))["sessions"], json::array());
}

}  // namespace
}  // namespace brindlemoor::lsp
