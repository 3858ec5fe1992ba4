#include "lsp/sessions/server_messages.hpp"

#include "fixtures/temp_dir.hpp"
#include "lsp/common/lsp_paths.hpp"
#include "lsp/lsp_test_support.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace brindlemoor::lsp {
namespace {

namespace fs = std::filesystem;
using brindlemoor::testing::frame;
using brindlemoor::testing::next_sent_message;
using nlohmann::json;

// A session over a workspace holding app.py, without a server process: what
// its server writes the test feeds to the session's peer, as the reader
// thread would.
class ServerMessages : public ::testing::Test {
 protected:
  ServerMessages() {
    fs::create_directories(root_);
    std::ofstream(root_ / "app.py") << "x: int = 's'\n";
    session_.state = LanguageServerState::ready;
    session_.initialized = true;
  }
  void server_writes(const json& message) { ASSERT_TRUE(session_.peer->feed(frame(message.dump()))); }
  // A running feature row on its own request; gives the request's id.
  std::uint64_t running_row(const std::string& row, const std::string& feature) {
    auto call = session_.peer->request("textDocument/" + feature, json::object());
    EXPECT_TRUE(call);
    auto& entry = session_.features[row];
    entry.feature = feature;
    entry.request_id = call->id();
    entry.call = std::make_shared<jsonrpc::PendingCall>(std::move(*call));
    return entry.request_id;
  }
  std::string uri(const std::string& relative) const { return *path_to_file_uri(root_) + "/" + relative; }
  json diagnostics(const std::string& relative, std::size_t count) const {
    json list = json::array();
    for (std::size_t i = 0; i < count; ++i) {
      list.push_back({{"range", {{"start", {{"line", i}, {"character", 0}}}, {"end", {{"line", i}, {"character", 1}}}}},
                      {"message", "m"},
                      {"severity", 1}});
    }
    return {{"jsonrpc", "2.0"},
            {"method", "textDocument/publishDiagnostics"},
            {"params", {{"uri", uri(relative)}, {"diagnostics", list}}}};
  }

  brindlemoor::testing::TempDir dir_;
  fs::path root_ = fs::canonical(dir_.path()) / "ws";
  LanguageServerSession session_ = new_language_server_session("w", LspLanguage::python, root_, std::nullopt);
};

TEST_F(ServerMessages, ServerRequestsGetTheirFixedReplies) {
  struct Case {
    json request;
    json reply_member;
  };
  json items = json::array();
  for (int i = 0; i < 150; ++i) items.push_back({{"section", "python"}});
  const std::vector<Case> cases{
      {{{"id", 1}, {"method", "workspace/configuration"}, {"params", {{"items", items}}}},
       {{"result", json(std::vector<json>(100, nullptr))}}},
      {{{"id", 2}, {"method", "workspace/configuration"}}, {{"result", json::array()}}},
      {{{"id", 3}, {"method", "workspace/applyEdit"}, {"params", json::object()}},
       {{"result",
         {{"applied", false}, {"failureReason", "workspace edits are not enabled for this language server"}}}}},
      {{{"id", 4}, {"method", "workspace/workspaceFolders"}}, {{"result", json::array()}}},
      {{{"id", 5}, {"method", "client/registerCapability"}}, {{"result", nullptr}}},
      {{{"id", 6}, {"method", "window/workDoneProgress/create"}}, {{"result", nullptr}}},
      {{{"id", 7}, {"method", "window/showMessageRequest"}},
       {{"error", {{"code", -32601}, {"message", "language server method is not supported"}}}}},
  };
  for (const auto& [request, member] : cases) {
    server_writes(request);
    auto reply = next_sent_message(*session_.writer_queue);
    ASSERT_TRUE(reply) << request;
    json expected = member;
    expected["id"] = request["id"];
    expected["jsonrpc"] = "2.0";
    EXPECT_EQ(*reply, expected) << request;
  }
  // The unsupported reply, byte for byte.
  server_writes({{"id", 8}, {"method", "x"}});
  auto frame = session_.writer_queue->try_pop();
  EXPECT_TRUE(frame->ends_with(
      R"({"error":{"code":-32601,"message":"language server method is not supported"},"id":8,"jsonrpc":"2.0"})"));
}

TEST_F(ServerMessages, AnswersFillRunningRowsOnlyAndCrashesFailThem) {
  const auto hover = running_row("req", "hover");
  server_writes({{"id", hover}, {"result", {{"contents", "doc"}}}});
  pump_language_server_messages(session_);
  const auto& row = session_.features["req"];
  EXPECT_EQ(row.status, "completed");
  EXPECT_EQ((*row.result)["contents"], "doc");
  EXPECT_EQ(session_.stored_result_bytes, row.result_bytes);
  EXPECT_FALSE(row.call);

  // A late or unknown answer changes nothing.
  server_writes({{"id", hover}, {"error", {{"message", "late"}}}});
  server_writes({{"id", 99}, {"result", nullptr}});
  pump_language_server_messages(session_);
  EXPECT_EQ(session_.features["req"].status, "completed");

  // An error without a message of its own is named by the session.
  server_writes({{"id", running_row("err", "completion")}, {"error", "x"}});
  pump_language_server_messages(session_);
  EXPECT_EQ(session_.features["err"].status, "error");
  EXPECT_EQ(session_.features["err"].error, "language server request failed");

  running_row("run", "definition");
  session_.inbound->push({LspReaderMessage::Kind::standard_error, nullptr, "panic"});
  session_.inbound->push({LspReaderMessage::Kind::exited, nullptr, {}});
  pump_language_server_messages(session_);
  EXPECT_EQ(session_.state, LanguageServerState::crashed);
  EXPECT_EQ(session_.last_error, "panic");
  EXPECT_EQ(session_.features["run"].error, "language server exited unexpectedly");
  EXPECT_FALSE(session_.features["run"].call);
}

TEST_F(ServerMessages, DiagnosticsAreBoundedPerNotificationAndPerQueue) {
  session_.open_documents["app.py"] = {"x", 3};
  handle_language_server_message(session_, diagnostics("app.py", 600));
  ASSERT_EQ(session_.events.size(), 1U);
  EXPECT_EQ(session_.events[0].diagnostics.size(), 500U);
  EXPECT_EQ(session_.events[0].document_version, 3U);
  EXPECT_EQ(session_.queued_diagnostic_count, 500U);

  // A deleted file, or one outside the workspace, is not reported.
  handle_language_server_message(session_, diagnostics("gone.py", 1));
  handle_language_server_message(session_, diagnostics("../outside.py", 1));
  EXPECT_EQ(session_.events.size(), 1U);

  for (int i = 0; i < 3; ++i) handle_language_server_message(session_, diagnostics("app.py", 500));
  EXPECT_EQ(session_.queued_diagnostic_count, 2000U);
  handle_language_server_message(session_, diagnostics("app.py", 1));
  EXPECT_EQ(session_.events.size(), 4U);
  EXPECT_EQ(session_.queued_diagnostic_count, 1501U);
}

}  // namespace
}  // namespace brindlemoor::lsp
