// The pinned Pyright that scripts/bootstrap installs, started end to end.

#include "fixtures/temp_dir.hpp"
#include "lsp/feature_requests.hpp"
#include "lsp/lsp_paths.hpp"
#include "lsp/session_manager.hpp"
#include "platform/process_test_support.hpp"
#include "support/uuid.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace brindlemoor::lsp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path test_language_servers() {
  const char* fixtures = std::getenv("BM_FIXTURES");
  const fs::path base = fixtures != nullptr ? fs::path(fixtures) : fs::path(__FILE__).parent_path() / "../fixtures";
  return fs::absolute(base / "language_servers" / "node_modules" / ".bin");
}

TEST(RealLanguageServer, PyrightReportsDiagnosticsAndAnswersAHover) {
  const auto bin = test_language_servers();
  ASSERT_TRUE(fs::exists(bin / "pyright-langserver")) << "run scripts/bootstrap";
  brindlemoor::testing::ScopedEnvironment path("PATH", bin.string() + ":" + std::getenv("PATH"));
  brindlemoor::testing::TempDir dir;
  const auto workspace = fs::canonical(dir.path());
  const std::string text = "x: int = \"s\"\n";
  std::ofstream(workspace / "app.py") << text;
  LanguageServerManager manager(std::nullopt);

  auto opened = open_language_server_document({"ws", "app.py", LspLanguage::python, text, 1}, workspace, manager);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->state, LanguageServerState::ready);
  EXPECT_EQ(opened->generation, 1U);
  EXPECT_EQ(opened->opened_documents, 1U);

  std::optional<json> event;
  for (int attempt = 0; attempt < 12 && !event; ++attempt) {
    auto polled = poll_lsp_events(manager, "ws", std::chrono::seconds(5));
    for (const auto& candidate : polled["events"]) {
      if (candidate["relativePath"] == "app.py" && !candidate["diagnostics"].empty()) event = candidate;
    }
  }
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["documentVersion"], 1);
  EXPECT_EQ((*event)["language"], "python");
  EXPECT_EQ((*event)["diagnostics"][0]["severity"], 1);

  const auto request_id = support::new_uuid_text();
  auto started = start_lsp_feature_request(
      manager, {"ws", LspLanguage::python, opened->session_id, request_id, "app.py", 1, 1, "hover",
                "textDocument/hover",
                {{"position", {{"character", 0}, {"line", 0}}},
                 {"textDocument", {{"uri", *path_to_file_uri(workspace / "app.py")}}}}});
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ((*started)["status"], "running");
  auto answer = poll_lsp_feature(manager, {"ws", opened->session_id, request_id, std::nullopt, std::chrono::seconds(30)});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["done"], true);
  EXPECT_EQ((*answer)["status"], "completed");
  EXPECT_FALSE((*answer)["result"]["contents"].get<std::string>().empty());

  stop_language_server_sessions(manager, std::nullopt);
  EXPECT_EQ(manager.document_bytes->load(), 0U);
}

}  // namespace
}  // namespace brindlemoor::lsp
