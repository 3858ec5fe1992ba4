// Asks an installed Codex application server for its handshake only: no
// account and no credentials are involved. Skipped unless
// BRINDLEMOOR_INSTALLED_CODEX names the program.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "fixtures/temp_dir.hpp"
#include "thread_runtime/codex/codex_client.hpp"
#include "thread_runtime/codex/codex_messages.hpp"

namespace brindlemoor::thread_runtime {
namespace {

TEST(InstalledCodex, AnswersInitialize) {
  const char* program = std::getenv("BRINDLEMOOR_INSTALLED_CODEX");
  if (program == nullptr || *program == '\0') GTEST_SKIP() << "BRINDLEMOOR_INSTALLED_CODEX is not set";
  std::signal(SIGPIPE, SIG_IGN);
  testing::TempDir folder;
  auto child = spawn_codex_app_server(program, folder.path(), std::nullopt);
  ASSERT_TRUE(child);
  ASSERT_TRUE(codex_write_message(**child, codex_initialize(1)));
  EXPECT_TRUE(codex_wait_response(**child, 1));
  (*child)->stop();
}

}  // namespace
}  // namespace brindlemoor::thread_runtime
