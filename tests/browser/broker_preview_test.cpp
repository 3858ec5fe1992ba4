#include "browser/broker/broker_preview.hpp"

#include "fixtures/temp_dir.hpp"
#include "support/random/uuid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace brindlemoor::browser {
namespace {

namespace fs = std::filesystem;

constexpr const char* session_text = "5b3f6f0e-8c1d-4f7a-9b2e-3d4c5a6b7c8d";

void put_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class PreviewRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.data_folder = fs::canonical(folder.path());
    state.preview_token = std::string(64, 'a');
    root = state.data_folder / "site";
    put_file(root / "index.html", "<main>start</main>");
    put_file(root / "docs" / "index.html", "<main>docs</main>");
    put_file(root / "A.JS", "let a;");
    put_file(root / "data.bin", "x");
    put_file(root / ".env.local", "SECRET=1");
    put_file(root / ".GIT" / "config", "[core]");
    put_file(root / "certs" / "server.PEM", "key");
    put_file(root / "id_rsa ", "key");
    put_file(root / ".env", "SECRET=1");
    put_file(state.data_folder / "outside.html", "outside");
    fs::create_symlink(state.data_folder / "outside.html", root / "linked.html");
    fs::create_symlink(root / ".env", root / "harmless.txt");
    ASSERT_TRUE(register_broker_browser_session(registry, id(), {root, true}));
  }

  static support::Uuid id() { return *support::parse_uuid(session_text); }
  std::string prefix() const { return std::string("/preview/") + session_text + "/" + state.preview_token; }
  platform::HttpResponse get(const std::string& target) const {
    return answer_preview_request(registry, state, target);
  }

  testing::TempDir folder;
  BrokerState state;
  BrowserBroker registry;
  fs::path root;
};

TEST_F(PreviewRouteTest, ServesTheSessionsFilesWithTheStartPageAsFallBack) {
  struct Case {
    std::string path;
    int status;
    std::string body;
    std::string type;
  };
  const std::vector<Case> cases = {
      {"", 200, "<main>start</main>", "text/html; charset=utf-8"},
      {"/", 200, "<main>start</main>", "text/html; charset=utf-8"},
      {"/docs", 200, "<main>docs</main>", "text/html; charset=utf-8"},
      {"/docs/", 200, "<main>docs</main>", "text/html; charset=utf-8"},
      {"/app/route", 200, "<main>start</main>", "text/html; charset=utf-8"},
      {"/A.JS", 200, "let a;", "text/javascript; charset=utf-8"},
      {"/%41.JS", 200, "let a;", "text/javascript; charset=utf-8"},
      {"/data.bin", 200, "x", "application/octet-stream"},
      {"/x.js", 404, "", ""},
      {"/.env.local", 404, "", ""},
      {"/.GIT/config", 404, "", ""},
      {"/certs/server.PEM", 404, "", ""},
      {"/id_rsa%20", 404, "", ""},
      {"/.env:stream", 404, "", ""},
      {"/.env.", 404, "", ""},
      {"/harmless.txt", 404, "", ""},
      {"/linked.html", 404, "", ""},
      {"/%2e%2e/%2e%2e/%2e%2e/outside.html", 404, "", ""},
      {"/..%2f..%2f..%2foutside.html", 404, "", ""},
      {"/%2Foutside.html", 404, "", ""},
      {"/%FF", 404, "", ""},
  };
  for (const auto& [path, status, body, type] : cases) {
    const auto answer = get(prefix() + path);
    EXPECT_EQ(answer.status, status) << path;
    if (status != 200) continue;
    EXPECT_EQ(answer.body, body) << path;
    EXPECT_EQ(answer.content_type, type) << path;
    EXPECT_EQ(answer.headers, (platform::HttpHeaders{{"Cache-Control", "no-store"},
                                                     {"Referrer-Policy", "no-referrer"},
                                                     {"X-Content-Type-Options", "nosniff"}}));
  }
}

TEST_F(PreviewRouteTest, TellsAWrongTokenFromAMalformedAddress) {
  std::string upper = state.preview_token;
  std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  const std::string base = std::string("/preview/") + session_text + "/";
  struct Case {
    std::string target;
    int status;
  };
  const std::vector<Case> cases = {
      {base + upper + "/", 401},
      {base + std::string(64, 'b') + "/", 401},
      {base + std::string(65, 'a') + "/", 404},
      {base + "/", 404},
      {base + std::string(63, 'a') + "g/", 404},
      {std::string("/preview/5b3f6f0e-8c1d-1f7a-9b2e-3d4c5a6b7c8d/") + state.preview_token + "/", 404},
      {"/preview/" + support::new_uuid_text() + "/" + state.preview_token + "/", 404},
      {"/preview/", 404},
      {"/preview/" + std::string(session_text), 404},
  };
  for (const auto& [target, status] : cases) EXPECT_EQ(get(target).status, status) << target;
  EXPECT_EQ(get(base + upper + "/").body, R"({"error":"Browser bridge authorization failed."})");
}

TEST_F(PreviewRouteTest, ServesUpTo16MiBAndRefusesMore) {
  put_file(root / "exact.bin", std::string(max_preview_file_bytes, 'x'));
  put_file(root / "over.bin", std::string(max_preview_file_bytes + 1, 'x'));
  const auto exact = get(prefix() + "/exact.bin");
  EXPECT_EQ(exact.status, 200);
  EXPECT_EQ(exact.body.size(), max_preview_file_bytes);
  const auto over = get(prefix() + "/over.bin");
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.body, R"({"error":"The browser request was too large."})");
}

TEST_F(PreviewRouteTest, RefusesARootThatIsNoLongerItsFolder) {
  // A run worktree's session must still lie in the worktree folders.
  const auto run_id = support::new_uuid_v4();
  const fs::path worktree = state.data_folder / "worktrees" / "run";
  put_file(worktree / "index.html", "run");
  ASSERT_TRUE(register_broker_browser_session(registry, run_id, {worktree, false}));
  const std::string run_prefix = "/preview/" + support::to_string(run_id) + "/" + state.preview_token + "/";
  EXPECT_EQ(get(run_prefix).status, 200);
  // Moved away, with a link left where it was.
  fs::rename(state.data_folder / "worktrees", state.data_folder / "moved");
  fs::create_directories(state.data_folder / "worktrees");
  fs::create_directory_symlink(state.data_folder / "moved" / "run", worktree);
  EXPECT_EQ(get(run_prefix).status, 403);

  fs::remove_all(root);
  EXPECT_EQ(get(prefix() + "/").status, 403);
}

TEST(PreviewPaths, SensitiveNamesInEveryFormWindowsWouldReadThem) {
  for (const char* path : {".env", "a/.ENV", ".env.production", "x\\.ssh\\config", "id_rsa.", "id_rsa ", ".env:x",
                           "a/b/credentials.json", "store.KEYSTORE", "c.p12", ".git-credentials", "_netrc"}) {
    EXPECT_TRUE(is_sensitive_preview_path(path)) << path;
  }
  for (const char* path : {"env", "index.html", "a/environment.js", "id_rsa.pub", "key.txt", ".envrc", "pem"}) {
    EXPECT_FALSE(is_sensitive_preview_path(path)) << path;
  }
}

}  // namespace
}  // namespace brindlemoor::browser
