// The pinned Pyright that scripts/bootstrap installs, started end to end.

#include "fixtures/temp_dir.hpp"
#include "lsp/common/lsp_paths.hpp"
#include "lsp/features/feature_requests.hpp"
#include "lsp/sessions/session_manager.hpp"
#include "platform/process/program_search.hpp"
#include "platform/process_test_support.hpp"
#include "support/random/uuid.hpp"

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

// Polls the workspace's events until one for `relative` carries diagnostics.
std::optional<json> wait_for_diagnostics(LanguageServerManager& manager, const std::string& relative) {
  for (int attempt = 0; attempt < 12; ++attempt) {
    auto polled = poll_lsp_events(manager, "ws", std::chrono::seconds(5));
    for (const auto& candidate : polled["events"]) {
      if (candidate["relativePath"] == relative && !candidate["diagnostics"].empty()) return candidate;
    }
  }
  return std::nullopt;
}

// Opens `relative` with `text` as version 1, expects its diagnostics of
// severity 1, then a completed hover at line 0, `character`.
void open_check_diagnostics_and_hover(const fs::path& workspace, const std::string& relative, LspLanguage language,
                                      const std::string& text, std::uint32_t character) {
  std::ofstream(workspace / relative) << text;
  LanguageServerManager manager(std::nullopt);

  auto opened = open_language_server_document({"ws", relative, language, text, 1}, workspace, manager);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->state, LanguageServerState::ready);
  EXPECT_EQ(opened->generation, 1U);
  EXPECT_EQ(opened->opened_documents, 1U);

  const auto event = wait_for_diagnostics(manager, relative);
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["documentVersion"], 1);
  EXPECT_EQ((*event)["language"], std::string(lsp_language_name(language)));
  EXPECT_EQ((*event)["diagnostics"][0]["severity"], 1);

  const auto request_id = support::new_uuid_text();
  auto started = start_lsp_feature_request(
      manager, {"ws", language, opened->session_id, request_id, relative, 1, 1, "hover", "textDocument/hover",
                {{"position", {{"character", character}, {"line", 0}}},
                 {"textDocument", {{"uri", *path_to_file_uri(workspace / relative)}}}}});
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

TEST(RealLanguageServer, PyrightReportsDiagnosticsAndAnswersAHover) {
  const auto bin = test_language_servers();
  ASSERT_TRUE(fs::exists(bin / "pyright-langserver")) << "run scripts/bootstrap";
  brindlemoor::testing::ScopedEnvironment path("PATH", bin.string() + ":" + std::getenv("PATH"));
  brindlemoor::testing::TempDir dir;
  open_check_diagnostics_and_hover(fs::canonical(dir.path()), "app.py", LspLanguage::python, "x: int = \"s\"\n", 0);
}

// Debian's clangd, which scripts/bootstrap installs.
TEST(RealLanguageServer, ClangdReportsDiagnosticsAndAnswersAHover) {
  ASSERT_TRUE(platform::find_program("clangd", {})) << "run scripts/bootstrap";
  brindlemoor::testing::TempDir dir;
  open_check_diagnostics_and_hover(fs::canonical(dir.path()), "main.c", LspLanguage::c,
                                   "int main(void) { return missing; }\n", 4);
}

}  // namespace
}  // namespace brindlemoor::lsp
