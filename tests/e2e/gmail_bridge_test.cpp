// The real binary as an agent starts it for a Gmail connection,
// `--brindlemoor-gmail-mcp`, against the fake Google over TLS, with a file
// credential store.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "fixtures/fake_google.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/test_certificate.hpp"
#include "platform/credentials/open_credential_vault.hpp"
#include "storage/credentials.hpp"

namespace brindlemoor::testing {
namespace {

constexpr const char* gmail_connection = "0e4d5a7b-1c2f-4a3b-9d8e-7f6a5b4c3d2e";

struct GmailRun {
  std::string out;
  std::string err;
};

class GmailBridgeBinary : public ::testing::Test {
 protected:
  GmailRun run(std::vector<std::string> arguments, const std::string& input) {
    const auto in_path = dir.path() / "in.jsonl";
    const auto out_path = dir.path() / "out.jsonl";
    const auto err_path = dir.path() / "err.txt";
    std::ofstream(in_path, std::ios::binary) << input;
    std::string program = BM_BINARY;
    std::vector<char*> argv = {program.data()};
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = {
        "BRINDLEMOOR_DATA_DIR=" + dir.path().string(), "BRINDLEMOOR_CREDENTIAL_STORE=file",
        "BRINDLEMOOR_CA_FILE=" + certificate.pem.string(), "BRINDLEMOOR_GOOGLE_ORIGIN=" + google.origin(),
        "HOME=" + dir.path().string()};
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, BM_BINARY, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    if (spawned != 0) return {};
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto read = [](const std::filesystem::path& path) {
      std::ostringstream text;
      text << std::ifstream(path, std::ios::binary).rdbuf();
      return text.str();
    };
    return {read(out_path), read(err_path)};
  }

  TempDir dir;
  TestCertificate certificate{dir.path()};
  FakeGoogle google{certificate};
};

TEST_F(GmailBridgeBinary, ServesTheLocalToolAndReportsAChangedGrantOnStandardError) {
  google.set({{"knownRefreshTokens", {"stored-refresh"}}});
  auto vault = platform::open_credential_vault(dir.path(), {.store = "file"});
  ASSERT_TRUE(vault);
  ASSERT_TRUE(storage::write_credential_string(
      **vault, gmail_connection,
      R"({"client_id":"cid","refresh_token":"stored-refresh","scopes":["https://www.googleapis.com/auth/gmail.readonly"],"email_address":""})"));

  const std::string info_call = R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"gmail_connection_info"}})";
  const auto served =
      run({"--brindlemoor-gmail-mcp", "--permission", "read", "--connection", gmail_connection}, info_call + "\n");
  EXPECT_EQ(
      served.out,
      R"({"id":null,"jsonrpc":"2.0","result":{"content":[{"text":"{\"emailAddress\":\"Connected Gmail account\",\"permissionPack\":\"read\"}","type":"text"}],"isError":false,"structuredContent":{"emailAddress":"Connected Gmail account","permissionPack":"read"}}})"
      "\n");
  EXPECT_EQ(served.err, "");

  const auto widened =
      run({"--brindlemoor-gmail-mcp", "--connection", gmail_connection, "--permission", "drafts"}, info_call + "\n");
  EXPECT_EQ(widened.out, "");
  EXPECT_EQ(widened.err, "Brindlemoor Gmail MCP: The Gmail permission grant changed. Reconnect Gmail.\n");

  const auto refused =
      run({"--brindlemoor-gmail-mcp", "--connection", gmail_connection, "--permission", "compose"}, info_call + "\n");
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "");
  EXPECT_TRUE(google.requests_to("/mcp/v1").empty());
}

}  // namespace
}  // namespace brindlemoor::testing
