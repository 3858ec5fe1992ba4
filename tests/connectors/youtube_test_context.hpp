#pragma once
// A YouTube tool context whose requests reach the fake Google of the test.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "connectors/common/connector_http_clients.hpp"
#include "connectors/youtube/youtube_tool_context.hpp"
#include "fixtures/fake_youtube_api.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/test_certificate.hpp"
#include "platform/process_test_support.hpp"

namespace brindlemoor::connectors {

inline constexpr const char* test_channel = "UCabcdefghijklmn";

// The tool's sentence, or a text saying that it succeeded.
inline std::string error_of(const ToolResult& result) { return result ? std::string("(succeeded)") : result.error(); }

// The fake, the environment that points the connector at it, and a
// workspace root.
struct YoutubeTestGoogle {
  testing::TempDir dir;
  testing::TestCertificate certificate{dir.path()};
  testing::FakeYoutubeApi google{certificate};
  testing::ScopedEnvironment origin{"BRINDLEMOOR_GOOGLE_ORIGIN", google.origin()};
  testing::ScopedEnvironment authority{"BRINDLEMOOR_CA_FILE", certificate.pem.string()};
  std::filesystem::path root = std::filesystem::canonical(dir.path()) / "workspace";

  YoutubeTestGoogle() { std::filesystem::create_directories(root); }

  // A context whose token is still fresh, so the first call refreshes nothing.
  std::unique_ptr<YouTubeToolContext> context(const std::string& pack) const {
    auto client = build_youtube_http_client(std::chrono::seconds(30));
    if (!client) return nullptr;
    return std::unique_ptr<YouTubeToolContext>(new YouTubeToolContext{
        .connection_id = "0f8fad5b-d9cb-469f-a165-70867728950e",
        .channel_id = test_channel,
        .permission_pack = pack,
        .root = root,
        .credential =
            {.client_id = "cid", .client_secret = std::nullopt, .refresh_token = "yt-refresh-token", .scopes = {}},
        .client = std::move(*client),
        .token_mutex = {},
        .access = {.token = "yt-access-1", .expires_at = std::chrono::steady_clock::now() + std::chrono::hours(1)}});
  }
};

}  // namespace brindlemoor::connectors
