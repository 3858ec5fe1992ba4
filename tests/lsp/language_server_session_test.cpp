#include "lsp/sessions/language_server_session.hpp"

#include "support/random/uuid.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace brindlemoor::lsp {
namespace {

using nlohmann::json;

TEST(LanguageServerSession, ANewSessionIsStartingWithGenerationOneAndAFreshId) {
  auto session = new_language_server_session("ws-1", LspLanguage::python, "/srv/ws", std::filesystem::path("/usr/bin/x"));
  auto other = new_language_server_session("ws-1", LspLanguage::python, "/srv/ws", std::nullopt);
  const auto status = language_server_session_status_to_json(language_server_session_status(session));

  std::vector<std::string> keys;
  for (const auto& [key, value] : status.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"executable", "generation", "language", "lastError", "openedDocuments",
                                            "sessionId", "state", "workspaceId"}));
  EXPECT_EQ(status["executable"], "/usr/bin/x");
  EXPECT_EQ(status["generation"], 1);
  EXPECT_EQ(status["language"], "python");
  EXPECT_TRUE(status["lastError"].is_null());
  EXPECT_EQ(status["openedDocuments"], 0);
  EXPECT_EQ(status["state"], "starting");
  EXPECT_EQ(status["workspaceId"], "ws-1");
  const auto id = status["sessionId"].get<std::string>();
  EXPECT_EQ(id.size(), 36U);
  EXPECT_TRUE(support::is_uuid_v4(id));
  EXPECT_NE(id, other.session_id);
  EXPECT_TRUE(language_server_session_status_to_json(language_server_session_status(other))["executable"].is_null());

  // The first request of a session (its initialize) carries id 1.
  auto initialize = session.peer->request("initialize", json::object());
  ASSERT_TRUE(initialize);
  EXPECT_EQ(initialize->id(), 1U);
}

TEST(LanguageServerSession, LookupsFindSessionsFeatureRowsAndDocumentBytes) {
  LanguageServerSessionTable table;
  auto shared = std::make_shared<SharedLanguageServerSession>();
  shared->session = new_language_server_session("b", LspLanguage::go, "/r", std::nullopt);
  table[{"b", LspLanguage::go}] = shared;
  table[{"a", LspLanguage::swift}] = std::make_shared<SharedLanguageServerSession>();
  table[{"b", LspLanguage::typescript}] = std::make_shared<SharedLanguageServerSession>();
  EXPECT_EQ(find_language_server_session(table, "b", LspLanguage::go), shared);
  EXPECT_EQ(find_language_server_session(table, "b", LspLanguage::rust), nullptr);
  // Walks go by workspace, then by language order.
  std::vector<LanguageServerKey> order;
  for (const auto& [key, session] : table) order.push_back(key);
  EXPECT_EQ(order, (std::vector<LanguageServerKey>{
                       {"a", LspLanguage::swift}, {"b", LspLanguage::typescript}, {"b", LspLanguage::go}}));

  auto& session = shared->session;
  session.open_documents["a.go"] = {"package a\n", 1};
  session.open_documents["b.go"] = {"é", 3};
  EXPECT_EQ(lsp_session_document_bytes(session), 12U);
  session.features["req"].feature = "hover";
  ASSERT_NE(find_lsp_feature_entry(session, "req"), nullptr);
  EXPECT_EQ(find_lsp_feature_entry(session, "req")->status, "running");
  EXPECT_EQ(find_lsp_feature_entry(session, "other"), nullptr);

  session.state = LanguageServerState::crashed;
  session.last_error = "language server exited";
  const auto status = shared_session_status(*shared);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->opened_documents, 2U);
  EXPECT_EQ(language_server_session_status_to_json(*status)["state"], "crashed");
  EXPECT_TRUE(has_failed(LanguageServerState::unavailable));
  EXPECT_FALSE(has_failed(LanguageServerState::stopped));
}

TEST(LanguageServerSession, DroppingASessionReleasesAReaderWaitingForRoom) {
  auto shared = std::make_shared<SharedLanguageServerSession>();
  shared->session = new_language_server_session("w", LspLanguage::go, "/r", std::nullopt);
  auto inbound = shared->session.inbound;
  std::thread reader([inbound] {
    for (std::size_t i = 0; i <= lsp_inbound_capacity; ++i) {
      if (inbound->push({LspReaderMessage::Kind::exited, nullptr, {}}) != LspInboundChannel::Offer::placed) return;
    }
  });
  // The reader now waits (or soon will) for room that only the session's drop gives it.
  shared.reset();
  reader.join();
  EXPECT_EQ(inbound->try_push({}), LspInboundChannel::Offer::closed);
}

TEST(LspDiagnosticsEvent, WritesItsMembersInAlphabeticalOrder) {
  LspDiagnosticsEvent event;
  event.diagnostics.push_back({std::nullopt, "bad", {{0, 1}, {0, 2}}, 1, "Pyright"});
  event.generation = 2;
  event.language = LspLanguage::python;
  event.relative_path = "app.py";
  event.session_id = "s";
  event.workspace_id = "w";
  EXPECT_EQ(lsp_diagnostics_event_to_json(event).dump(),
            R"({"diagnostics":[{"code":null,"message":"bad","range":{"end":{"character":2,"line":0},)"
            R"("start":{"character":1,"line":0}},"severity":1,"source":"Pyright"}],"documentVersion":null,)"
            R"("generation":2,"language":"python","relativePath":"app.py","sessionId":"s","workspaceId":"w"})");
  EXPECT_EQ(event.diagnostic_bytes(), 10U);
  event.document_version = 4;
  EXPECT_EQ(lsp_diagnostics_event_to_json(event)["documentVersion"], 4);
}

}  // namespace
}  // namespace brindlemoor::lsp
