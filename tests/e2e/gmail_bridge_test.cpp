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
#include "served_binary.hpp"
#include "storage/secrets/credentials.hpp"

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
    std::vector<std::string> environment = {
        "BRINDLEMOOR_DATA_DIR=" + dir.path().string(), "BRINDLEMOOR_CREDENTIAL_STORE=file",
        "BRINDLEMOOR_CA_FILE=" + certificate.pem.string(), "BRINDLEMOOR_GOOGLE_ORIGIN=" + google.origin(),
        "HOME=" + dir.path().string()};
    const auto served = serve_binary_once(dir.path(), std::move(arguments), std::move(environment), input);
    if (!served.started) return {};
    EXPECT_TRUE(served.exited_zero);
    return {served.out, served.err};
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
