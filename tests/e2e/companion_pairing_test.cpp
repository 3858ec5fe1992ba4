// A phone pairs with the real application over TLS. The test runs in a
// network namespace of its own, where a veth pair carries 10.77.0.1/24 as
// the computer's only private address: nothing listens on this machine's
// real addresses.

#include "running_app.hpp"

#include "fixtures/companion_tls_client.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/encoding/base64.hpp"
#include "support/encoding/sha256.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

namespace brindlemoor::testing {
namespace {

namespace fs = std::filesystem;
using companion::testing::CompanionTlsClient;
using nlohmann::json;

constexpr std::uint16_t companion_port = 43127;
const std::string desktop_address = "10.77.0.1";

struct PhoneAnswer {
  std::string status_line;
  json value;
};

PhoneAnswer ask_desktop(const std::string& request) {
  CompanionTlsClient phone(companion_port, desktop_address);
  EXPECT_TRUE(phone.connected());
  const auto raw = phone.exchange(request);
  const auto head_end = raw.find("\r\n\r\n");
  return {raw.substr(0, raw.find("\r\n")),
          head_end == std::string::npos ? json() : json::parse(raw.substr(head_end + 4), nullptr, false)};
}

std::string post_pair(const std::string& code) {
  const std::string body = R"({"pairingToken":")" + code + "\"}";
  return "POST /api/pair HTTP/1.1\r\nHost: desktop\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

std::string get_snapshot(const std::string& token) {
  return "GET /api/snapshot HTTP/1.1\r\nHost: desktop\r\nAuthorization: Bearer " + token + "\r\n\r\n";
}

std::string device_id(const std::string& token) {
  const auto digest = support::sha256(token);
  return support::encode_base64url_unpadded(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

bool refuses_connections() { return !CompanionTlsClient(companion_port, desktop_address).connected(); }

class CompanionPairing : public ::testing::Test {
 protected:
  // The whole suite moves into a fresh network namespace and back.
  static void SetUpTestSuite() {
    original_namespace = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original_namespace < 0 || ::unshare(CLONE_NEWNET) != 0) return;
    isolated = std::system(
                   "ip link set lo up && ip link add bm-phone0 type veth peer name bm-phone1 && "
                   "ip addr add 10.77.0.1/24 dev bm-phone0 && ip link set bm-phone1 up && "
                   "ip link set bm-phone0 up") == 0;
  }

  static void TearDownTestSuite() {
    if (original_namespace >= 0) {
      static_cast<void>(::setns(original_namespace, CLONE_NEWNET));
      ::close(original_namespace);
    }
  }

  void SetUp() override {
    if (!isolated) GTEST_SKIP() << "a network namespace with a veth pair cannot be made here";
  }

  void start() {
    app = std::make_unique<RunningApp>(
        std::vector<std::string>{},
        std::map<std::string, std::string>{{"BRINDLEMOOR_DATA_DIR", data.string()},
                                           {"HOME", home.path().string()},
                                           {"XDG_DATA_HOME", (home / "xdg-data").string()},
                                           {"XDG_CONFIG_HOME", (home / "xdg-config").string()},
                                           {"BRINDLEMOOR_SHELL_PORT", "0"},
                                           {"BRINDLEMOOR_CREDENTIAL_STORE", "file"}});
    ASSERT_TRUE(app->started()) << app->start_line();
  }

  void quit() {
    auto answer = app->post("resolve_main_window_close", R"({"request":{"action":"quit"}})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(app->wait_for_exit(std::chrono::seconds(20)), 0);
  }

  json command(const std::string& name, const json& request = json::object()) {
    auto answer = app->post(name, json{{"request", request}}.dump());
    EXPECT_TRUE(answer);
    if (!answer) return {};
    EXPECT_EQ(answer->status, 200) << name << ": " << answer->body;
    return json::parse(answer->body, nullptr, false);
  }

  // Opens a window, pairs one phone and gives its token.
  std::string pair_phone() {
    const auto opened = command("phase_eight_companion_begin_pairing");
    const std::string link = opened.value("pairingUrl", "");
    const auto start = link.find("#pair=") + 6;
    const auto paired = ask_desktop(post_pair(link.substr(start, link.find("&cert=") - start)));
    EXPECT_EQ(paired.status_line, "HTTP/1.1 201 Created");
    return paired.value.value("deviceToken", "");
  }

  std::string stored_credentials() const {
    std::string all;
    for (const auto& entry : fs::directory_iterator(data / "credentials")) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      all += text.str();
    }
    return all;
  }

  static inline int original_namespace = -1;
  static inline bool isolated = false;
  TempDir home;
  fs::path data = home / "data";
  std::unique_ptr<RunningApp> app;
};

TEST_F(CompanionPairing, APhoneTradesTheCodeForATokenThatOnlyItHolds) {
  start();
  const auto fresh = app->post("phase_eight_companion_status", R"({"request":{}})");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->body, R"({"devices":[],"connectedDevices":0,"error":null,"pairingExpiresAt":null,"pairingUrl":null,)"
                         R"("pairingUrls":[],"port":null,"state":"stopped"})");
  EXPECT_TRUE(refuses_connections());

  const auto opened = command("phase_eight_companion_begin_pairing");
  EXPECT_EQ(opened["state"], "pairing");
  EXPECT_EQ(opened["port"], companion_port);
  const std::string link = opened.value("pairingUrl", "");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(
      link, parts, std::regex(R"(https://10\.77\.0\.1:43127/#pair=([A-Za-z0-9_-]{43})&cert=([0-9a-f]{64}))")))
      << link;
  EXPECT_EQ(opened["pairingUrls"], json::array({link}));
  const std::string code = parts[1];
  {
    CompanionTlsClient phone(companion_port, desktop_address);
    ASSERT_TRUE(phone.connected());
    EXPECT_EQ(phone.peer_certificate_fingerprint(), parts[2].str());
  }

  const auto wrong = ask_desktop(post_pair(std::string(43, 'A')));
  EXPECT_EQ(wrong.status_line, "HTTP/1.1 401 Unauthorized");
  EXPECT_EQ(wrong.value, (json{{"error", "The pairing code was rejected."}, {"protocolVersion", 1}}));

  const auto paired = ask_desktop(post_pair(code));
  EXPECT_EQ(paired.status_line, "HTTP/1.1 201 Created");
  const std::string token = paired.value.value("deviceToken", "");
  EXPECT_TRUE(std::regex_match(token, std::regex("[A-Za-z0-9_-]{43}"))) << paired.value.dump();
  EXPECT_EQ(paired.value.size(), 2U);
  EXPECT_EQ(paired.value["protocolVersion"], 1);

  const auto status = command("phase_eight_companion_status");
  EXPECT_EQ(status["state"], "connected");
  EXPECT_EQ(status["devices"],
            json::array({json{{"id", device_id(token)}, {"name", "Android phone"}, {"connected", true}}}));
  const auto stored = stored_credentials();
  EXPECT_NE(stored.find(device_id(token)), std::string::npos);
  EXPECT_EQ(stored.find(token), std::string::npos);

  const auto again = ask_desktop(post_pair(code));
  EXPECT_EQ(again.status_line, "HTTP/1.1 410 Gone");
  EXPECT_EQ(again.value, (json{{"error", "This pairing code expired. Generate a new QR code on the desktop."},
                               {"protocolVersion", 1}}));

  // The phone reads the desktop, empty in a fresh data folder.
  const auto read = ask_desktop(get_snapshot(token));
  EXPECT_EQ(read.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(read.value["summary"], (json{{"activeRuns", 0}, {"needsInput", 0}, {"runningWorkspaces", 0}}));
  EXPECT_EQ(read.value["tasks"], json::array());
  EXPECT_EQ(read.value["threads"], json::array());
  EXPECT_EQ(read.value["protocolVersion"], 1);
  quit();
}

TEST_F(CompanionPairing, ARevokedPhoneIsShutOutAtOnceAndTheLastOneStopsTheServer) {
  start();
  const auto first = pair_phone();
  const auto second = pair_phone();
  const auto revoked = command("phase_eight_companion_revoke_device", {{"deviceId", device_id(first)}});
  EXPECT_EQ(revoked["devices"].size(), 1U);
  EXPECT_EQ(ask_desktop(get_snapshot(first)).status_line, "HTTP/1.1 401 Unauthorized");
  EXPECT_EQ(ask_desktop(get_snapshot(second)).status_line, "HTTP/1.1 200 OK");

  const auto last = command("phase_eight_companion_revoke_device", {{"deviceId", device_id(second)}});
  EXPECT_EQ(last["state"], "stopped");
  EXPECT_TRUE(last["port"].is_null());
  EXPECT_EQ(last["devices"], json::array());
  EXPECT_TRUE(refuses_connections());
  quit();
}

TEST_F(CompanionPairing, PairedPhonesAreServedAfterARestartUntilTheCompanionIsStopped) {
  start();
  const auto token = pair_phone();
  pair_phone();
  quit();

  start();
  const auto restored = command("phase_eight_companion_status");
  EXPECT_EQ(restored["state"], "connected");
  EXPECT_EQ(restored["port"], companion_port);
  ASSERT_EQ(restored["devices"].size(), 2U);
  for (const auto& device : restored["devices"]) EXPECT_EQ(device["connected"], false);
  EXPECT_EQ(ask_desktop(get_snapshot(token)).status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(command("phase_eight_companion_stop")["state"], "stopped");
  quit();

  start();
  const auto after_stop = command("phase_eight_companion_status");
  EXPECT_EQ(after_stop["state"], "stopped");
  EXPECT_EQ(after_stop["devices"], json::array());
  EXPECT_TRUE(refuses_connections());
  quit();
}

}  // namespace
}  // namespace brindlemoor::testing
