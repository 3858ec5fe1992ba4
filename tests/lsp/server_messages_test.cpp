#include "lsp/server_messages.hpp"

#include "fixtures/temp_dir.hpp"
#include "lsp/lsp_paths.hpp"
#include "lsp/lsp_test_support.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace brindlemoor::lsp {
namespace {

namespace fs = std::filesystem;
using brindlemoor::testing::next_sent_message;
using nlohmann::json;

// A session over a workspace holding app.py, without a server process.
class ServerMessages : public ::testing::Test {
 protected:
  ServerMessages() {
    fs::create_directories(root_);
    std::ofstream(root_ / "app.py") << "x: int = 's'\n";
    session_.state = LanguageServerState::ready;
    session_.initialized = true;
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
    handle_language_server_message(session_, request);
    auto reply = next_sent_message(*session_.writer_queue);
    ASSERT_TRUE(reply) << request;
    json expected = member;
    expected["id"] = request["id"];
    expected["jsonrpc"] = "2.0";
    EXPECT_EQ(*reply, expected) << request;
  }
  // The unsupported reply, byte for byte.
  handle_language_server_message(session_, {{"id", 8}, {"method", "x"}});
  auto frame = session_.writer_queue->try_pop();
  EXPECT_TRUE(frame->ends_with(
      R"({"error":{"code":-32601,"message":"language server method is not supported"},"id":8,"jsonrpc":"2.0"})"));
}

TEST_F(ServerMessages, TheInitializeResponseDecidesReadyOrCrashed) {
  session_.state = LanguageServerState::starting;
  session_.initialized = false;
  session_.pending_initialize_id = 1;
  // A request that reuses the id is answered and leaves the handshake waiting.
  handle_language_server_message(session_, {{"id", 1}, {"method", "workspace/configuration"}});
  EXPECT_EQ(session_.state, LanguageServerState::starting);
  handle_language_server_message(session_, {{"id", 1}, {"result", {{"capabilities", json::object()}}}});
  EXPECT_EQ(session_.state, LanguageServerState::ready);
  EXPECT_TRUE(session_.initialized);

  session_.pending_initialize_id = 2;
  handle_language_server_message(session_, {{"id", 2}, {"result", nullptr}, {"error", {{"message", "no root"}}}});
  EXPECT_EQ(session_.state, LanguageServerState::crashed);
  EXPECT_FALSE(session_.initialized);
  EXPECT_EQ(session_.last_error, "no root");
}

TEST_F(ServerMessages, ResponsesFillRunningRowsOnlyAndCrashesFailThem) {
  session_.pending[5] = "req";
  session_.features["req"].feature = "hover";
  session_.features["req"].request_id = 5;
  handle_language_server_message(session_, {{"id", 5}, {"result", {{"contents", "doc"}}}});
  const auto& row = session_.features["req"];
  EXPECT_EQ(row.status, "completed");
  EXPECT_EQ((*row.result)["contents"], "doc");
  EXPECT_EQ(session_.stored_result_bytes, row.result_bytes);
  EXPECT_FALSE(session_.pending.contains(5));

  // A late or unknown answer changes nothing.
  handle_language_server_message(session_, {{"id", 5}, {"error", {{"message", "late"}}}});
  EXPECT_EQ(session_.features["req"].status, "completed");

  session_.pending[6] = "err";
  session_.features["err"].feature = "completion";
  handle_language_server_message(session_, {{"id", 6}, {"error", "x"}});
  EXPECT_EQ(session_.features["err"].error, "language server request failed");
  EXPECT_TRUE(session_.pending.contains(6));

  session_.pending[7] = "run";
  session_.features["run"].feature = "definition";
  session_.inbound->push({LspReaderMessage::Kind::standard_error, nullptr, "panic"});
  session_.inbound->push({LspReaderMessage::Kind::exited, nullptr, {}});
  pump_language_server_messages(session_);
  EXPECT_EQ(session_.state, LanguageServerState::crashed);
  EXPECT_EQ(session_.last_error, "panic");
  EXPECT_EQ(session_.features["run"].error, "language server exited unexpectedly");
  EXPECT_TRUE(session_.pending.empty());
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
