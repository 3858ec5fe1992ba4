#include "companion/pairing/companion_service.hpp"

#include "companion/pairing/paired_devices.hpp"
#include "companion_phone.hpp"
#include "fixtures/eventually.hpp"
#include "support/text/time_text.hpp"
#include "support/threads/runtime.hpp"

#include <condition_variable>
#include <regex>

#include <gtest/gtest.h>

namespace brindlemoor::companion {
namespace {

using brindlemoor::testing::eventually;
using testing::CompanionPhoneTest;
using testing::CompanionTlsClient;

bool refuses_connections(std::uint16_t port) { return !CompanionTlsClient(port).connected(); }

TEST(CompanionDevicesResponse, AStoppedCompanionWritesAllEightMembersWithNulls) {
  CompanionDevicesResponse response;
  response.state = "stopped";
  EXPECT_EQ(serialize_companion_devices_response(response).dump(),
            R"({"devices":[],"connectedDevices":0,"error":null,"pairingExpiresAt":null,"pairingUrl":null,)"
            R"("pairingUrls":[],"port":null,"state":"stopped"})");
}

TEST_F(CompanionPhoneTest, AFreshServiceIsStopped) {
  auto service = make_service();
  const auto status = companion_status(*service);
  EXPECT_EQ(status.state, "stopped");
  EXPECT_FALSE(status.port);
  EXPECT_TRUE(status.devices.empty());
}

TEST_F(CompanionPhoneTest, PairingWithoutAPrivateAddressStaysStopped) {
  set_addresses({});
  auto service = make_service();
  const auto status = begin_companion_pairing(*service);
  EXPECT_EQ(status.state, "stopped");
  EXPECT_EQ(status.error, std::string(no_private_address_text));
  EXPECT_FALSE(status.port);
  EXPECT_TRUE(status.pairing_urls.empty());
  EXPECT_FALSE(status.pairing_expires_at);
}

TEST_F(CompanionPhoneTest, APairingWindowPublishesOneLinkPerAddressWithThePinnedFingerprint) {
  set_addresses({"192.168.1.20", "10.0.0.5"});
  auto service = make_service();
  const auto before = std::chrono::system_clock::now();
  const auto status = begin_companion_pairing(*service);
  ASSERT_EQ(status.state, "pairing");
  ASSERT_TRUE(status.port);
  const auto port = std::to_string(*status.port);
  ASSERT_EQ(status.pairing_urls.size(), 2U);
  const std::regex link("https://192\\.168\\.1\\.20:" + port + "/#pair=[A-Za-z0-9_-]{43}&cert=([0-9a-f]{64})");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(status.pairing_urls[0], parts, link)) << status.pairing_urls[0];
  EXPECT_TRUE(status.pairing_urls[1].starts_with("https://10.0.0.5:" + port + "/#pair=" + code_of(status)));
  EXPECT_EQ(status.pairing_url, status.pairing_urls[0]);

  CompanionTlsClient phone(*status.port);
  ASSERT_TRUE(phone.connected());
  EXPECT_EQ(phone.peer_certificate_fingerprint(), parts[1].str());

  const auto& expires = status.pairing_expires_at.value();
  EXPECT_TRUE(
      std::regex_match(expires, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << expires;
  const auto at = support::parse_rfc3339(expires).value();
  EXPECT_GE(at, before + std::chrono::seconds(299));
  EXPECT_LE(at, std::chrono::system_clock::now() + std::chrono::seconds(300));
}

TEST_F(CompanionPhoneTest, AnOpenWindowPairsOnePhoneWhoseTokenIsNeverKept) {
  auto service = make_service();
  const auto opened = begin_companion_pairing(*service);
  const auto port = opened.port.value();

  const auto wrong = pair(port, std::string(43, 'A'));
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.body, R"({"error":"The pairing code was rejected.","protocolVersion":1})");
  const auto longer = pair(port, code_of(opened) + "A");
  EXPECT_EQ(longer.status, 401);

  const auto paired = pair(port, code_of(opened));
  EXPECT_EQ(paired.status_line, "HTTP/1.1 201 Created");
  const auto token = paired.value.value("deviceToken", "");
  EXPECT_TRUE(std::regex_match(token, std::regex("[A-Za-z0-9_-]{43}"))) << paired.body;
  EXPECT_EQ(paired.value["protocolVersion"], 1);

  const auto status = companion_status(*service);
  EXPECT_EQ(status.state, "connected");
  ASSERT_EQ(status.devices.size(), 1U);
  EXPECT_EQ(status.devices[0].id, companion_device_id(token));
  EXPECT_EQ(status.devices[0].name, "Android phone");
  EXPECT_TRUE(status.devices[0].connected);
  EXPECT_EQ(status.connected_devices, 1U);
  EXPECT_TRUE(status.pairing_urls.empty());

  const auto stored = stored_devices();
  EXPECT_NE(stored.find(companion_device_id(token)), std::string::npos) << stored;
  EXPECT_EQ(stored.find(token), std::string::npos) << stored;

  const auto again = pair(port, code_of(opened));
  EXPECT_EQ(again.status, 410);
  EXPECT_EQ(again.body,
            R"({"error":"This pairing code expired. Generate a new QR code on the desktop.","protocolVersion":1})");
}

TEST_F(CompanionPhoneTest, APhoneNamesItselfWithinEightyCharactersWithoutControls) {
  auto service = make_service();
  const auto opened = begin_companion_pairing(*service);
  const std::string name = "Pixel\\t" + std::string(100, 'x');
  ASSERT_EQ(pair(opened.port.value(), code_of(opened), R"(,"deviceName":")" + name + "\"").status, 201);
  EXPECT_EQ(companion_status(*service).devices.at(0).name, "Pixel" + std::string(75, 'x'));
}

TEST_F(CompanionPhoneTest, ASecondWindowReplacesTheFirstCode) {
  auto service = make_service();
  const auto first = begin_companion_pairing(*service);
  const auto second = begin_companion_pairing(*service);
  EXPECT_NE(code_of(first), code_of(second));
  EXPECT_EQ(first.port, second.port);
  EXPECT_EQ(pair(second.port.value(), code_of(first)).status, 401);
  EXPECT_EQ(pair(second.port.value(), code_of(second)).status, 201);
}

TEST_F(CompanionPhoneTest, ALapsedWindowWithoutPhonesStopsTheServer) {
  auto service = make_service({}, std::chrono::milliseconds(300));
  const auto opened = begin_companion_pairing(*service);
  const auto port = opened.port.value();
  // The watcher stops the server on its own, without a status call.
  ASSERT_TRUE(eventually([&] { return refuses_connections(port); }));
  const auto status = companion_status(*service);
  EXPECT_EQ(status.state, "stopped");
  EXPECT_FALSE(status.port);
  EXPECT_FALSE(status.pairing_expires_at);
  EXPECT_TRUE(status.pairing_urls.empty());
}

TEST_F(CompanionPhoneTest, ALapsedWindowWithAPairedPhoneKeepsServingIt) {
  auto service = make_service({}, std::chrono::milliseconds(300));
  const auto token = pair_phone(*service);
  const auto opened = begin_companion_pairing(*service);
  ASSERT_TRUE(eventually([&] { return companion_status(*service).state == "connected"; }));
  const auto answer = ask(opened.port.value(), testing::phone_request("GET", "/api/snapshot", testing::bearer(token)));
  EXPECT_EQ(answer.status, 503);
}

TEST_F(CompanionPhoneTest, RevokingOneOfTwoPhonesShutsOutOnlyThatPhone) {
  auto service = make_service();
  const auto first = pair_phone(*service);
  const auto second = pair_phone(*service);
  const auto port = companion_status(*service).port.value();
  const auto snapshot = [&](const std::string& token) {
    return ask(port, testing::phone_request("GET", "/api/snapshot", testing::bearer(token))).status;
  };

  const auto revoked = revoke_companion_device(*service, companion_device_id(first));
  ASSERT_TRUE(revoked);
  EXPECT_EQ(revoked->state, "connected");
  ASSERT_EQ(revoked->devices.size(), 1U);
  EXPECT_EQ(revoked->devices[0].id, companion_device_id(second));
  EXPECT_EQ(snapshot(first), 401);
  EXPECT_EQ(snapshot(second), 503);
  EXPECT_EQ(stored_devices().find(companion_device_id(first)), std::string::npos);

  EXPECT_FALSE(revoke_companion_device(*service, companion_device_id(first)));
  EXPECT_EQ(companion_status(*service).devices.size(), 1U);
}

TEST_F(CompanionPhoneTest, RevokingTheOnlyPhoneStopsTheServerUnlessAWindowIsOpen) {
  auto service = make_service();
  const auto token = pair_phone(*service);
  const auto port = companion_status(*service).port.value();
  const auto revoked = revoke_companion_device(*service, companion_device_id(token));
  ASSERT_TRUE(revoked);
  EXPECT_EQ(revoked->state, "stopped");
  EXPECT_FALSE(revoked->port);
  EXPECT_TRUE(revoked->devices.empty());
  EXPECT_TRUE(refuses_connections(port));

  const auto other = pair_phone(*service);
  const auto opened = begin_companion_pairing(*service);
  const auto during = revoke_companion_device(*service, companion_device_id(other));
  ASSERT_TRUE(during);
  EXPECT_EQ(during->state, "pairing");
  EXPECT_EQ(during->port, opened.port);
}

TEST_F(CompanionPhoneTest, StoppingForgetsEveryPhoneAcrossARestart) {
  {
    auto service = make_service();
    pair_phone(*service);
    pair_phone(*service);
    const auto stopped = stop_companion(*service);
    EXPECT_EQ(stopped.state, "stopped");
    EXPECT_TRUE(stopped.devices.empty());
    EXPECT_EQ(stopped.connected_devices, 0U);
    EXPECT_FALSE(stopped.port);
  }
  auto restarted = make_service();
  const auto restored = restore_companion_devices(*restarted);
  EXPECT_EQ(restored.state, "stopped");
  EXPECT_TRUE(restored.devices.empty());
}

TEST_F(CompanionPhoneTest, PhonesPairedBeforeARestartAreServedWithoutAWindow) {
  std::string token;
  std::string fingerprint;
  {
    auto service = make_service();
    token = pair_phone(*service);
    fingerprint = companion_status(*service).devices.at(0).id;
  }
  auto restarted = make_service();
  const auto restored = restore_companion_devices(*restarted);
  EXPECT_EQ(restored.state, "connected");
  ASSERT_EQ(restored.devices.size(), 1U);
  EXPECT_EQ(restored.devices[0].id, fingerprint);
  EXPECT_FALSE(restored.devices[0].connected);
  const auto answer =
      ask(restored.port.value(), testing::phone_request("GET", "/api/snapshot", testing::bearer(token)));
  EXPECT_EQ(answer.status, 503);
  EXPECT_TRUE(companion_status(*restarted).devices.at(0).connected);
}

TEST_F(CompanionPhoneTest, AStoreThatCannotBeReadIsTheStatusError) {
  ASSERT_TRUE(vault->write(storage::companion_devices_target, "{\"a\":1}"));
  auto service = make_service();
  const auto restored = restore_companion_devices(*service);
  EXPECT_EQ(restored.error, "The saved companion credentials are invalid.");
  EXPECT_EQ(restored.state, "stopped");
}

// The status a restore answers, with the port (a new one per service) left out.
std::string restored_view(CompanionDevicesResponse response) {
  response.port.reset();
  return serialize_companion_devices_response(response).dump();
}

TEST_F(CompanionPhoneTest, RestoringTheStateAloneListsNoAddressesAndLeavesTheStatusARestoreAnswers) {
  const auto restore_both_ways = [&](std::string_view stored) {
    SCOPED_TRACE(stored);
    int listings = 0;
    auto service = std::make_shared<CompanionService>(CompanionServiceOptions{
        .store = store, .bind_host = "127.0.0.1", .bind_port = 0, .address_provider = [&listings] {
          ++listings;
          return std::vector<std::string>{"192.168.1.20"};
        }});
    restore_companion_state(*service);
    EXPECT_EQ(listings, 0);
    EXPECT_EQ(restored_view(companion_status(*service)), restored_view(restore_companion_devices(*make_service())));
  };
  restore_both_ways("nothing");
  {
    auto service = make_service();
    pair_phone(*service);
  }
  restore_both_ways("one phone");
  ASSERT_TRUE(vault->write(storage::companion_devices_target, "{\"a\":1}"));
  restore_both_ways("a list that cannot be read");
}

TEST_F(CompanionPhoneTest, ABusyPortIsRetriedThenReportedWhileStateStaysStopped) {
  auto holder = make_service();
  const auto port = begin_companion_pairing(*holder).port.value();
  auto second = std::make_shared<CompanionService>(
      CompanionServiceOptions{.store = store, .bind_host = "127.0.0.1", .bind_port = port, .address_provider = [] {
                                return std::vector<std::string>{"192.168.1.20"};
                              }});
  const auto status = begin_companion_pairing(*second);
  EXPECT_EQ(status.state, "stopped");
  EXPECT_TRUE(status.error.has_value());
  EXPECT_NE(status.error, std::string(no_private_address_text));
}

TEST_F(CompanionPhoneTest, AServiceThatTakesItsTimeHoldsUpNoOtherPhoneRequest) {
  support::BlockingPool pool(4);
  std::mutex gate_mutex;
  std::condition_variable gate_changed;
  bool entered = false;
  bool released = false;
  CompanionServices services;
  services.snapshot = [&]() -> CompanionServiceResult {
    std::unique_lock lock(gate_mutex);
    entered = true;
    gate_changed.notify_all();
    gate_changed.wait(lock, [&] { return released; });
    return nlohmann::json::object();
  };
  auto service = std::make_shared<CompanionService>(
      CompanionServiceOptions{.store = store,
                              .bind_host = "127.0.0.1",
                              .bind_port = 0,
                              .address_provider = [] { return std::vector<std::string>{"192.168.1.20"}; },
                              .services = std::move(services),
                              .blocking = &pool});
  const auto token = pair_phone(*service);
  const auto port = companion_status(*service).port.value();

  CompanionTlsClient slow(port);
  slow.send(testing::phone_request("GET", "/api/snapshot", testing::bearer(token)));
  {
    std::unique_lock lock(gate_mutex);
    gate_changed.wait(lock, [&] { return entered; });
  }
  // Answered by its route while the snapshot is still being made.
  EXPECT_EQ(ask(port, testing::phone_request("GET", "/api/agents", testing::bearer(token))).status, 503);
  {
    std::lock_guard lock(gate_mutex);
    released = true;
  }
  gate_changed.notify_all();
  EXPECT_EQ(testing::read_phone_answer(slow.read_to_close()).status, 200);
  stop_companion_server(*service);
}

}  // namespace
}  // namespace brindlemoor::companion
