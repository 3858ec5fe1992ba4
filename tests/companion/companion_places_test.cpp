// A neighbour on the network that opens connections and sends nothing, or
// keeps opening them anew, does not keep a paired phone from being served.

#include "companion_phone.hpp"
#include "fixtures/raw_http.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace brindlemoor::companion {
namespace {

using testing::bearer;
using testing::phone_request;
using testing::read_phone_answer;

class CompanionPlaces : public testing::CompanionPhoneTest {
 protected:
  // More idle connections than the server has places.
  static constexpr int crowd = 80;

  void SetUp() override {
    CompanionServices services;
    services.snapshot = [] { return CompanionServiceResult(nlohmann::json::object()); };
    service = make_service(std::move(services));
    token = pair_phone(*service);
    port = companion_status(*service).port.value();
  }

  int phone_status() { return ask(port, phone_request("GET", "/api/snapshot", bearer(token))).status; }

  std::shared_ptr<CompanionService> service;
  std::string token;
  std::uint16_t port = 0;
};

TEST_F(CompanionPlaces, APairedPhoneIsServedWhileIdleConnectionsAreHeld) {
  std::vector<std::unique_ptr<brindlemoor::testing::HeldConnection>> idle;
  for (int i = 0; i < crowd; ++i) idle.push_back(std::make_unique<brindlemoor::testing::HeldConnection>(port));
  for (int request = 0; request < 3; ++request) EXPECT_EQ(phone_status(), 200) << request;
}

TEST_F(CompanionPlaces, APairedPhoneIsServedWhileIdleConnectionsAreReopened) {
  std::vector<std::unique_ptr<brindlemoor::testing::HeldConnection>> idle;
  for (int round = 0; round < 3; ++round) {
    idle.clear();
    for (int i = 0; i < crowd; ++i) idle.push_back(std::make_unique<brindlemoor::testing::HeldConnection>(port));
    EXPECT_EQ(phone_status(), 200) << round;
  }
}

// A phone in the middle of its handshake is judged by how long it has been
// quiet, like any other connection: neighbours that came in after it but
// have said nothing since go first, though the phone is the oldest.
TEST_F(CompanionPlaces, APhoneMidHandshakeOutlastsQuieterNeighbours) {
  using brindlemoor::testing::HeldConnection;
  testing::CompanionTlsClient phone(port, "127.0.0.1", testing::Handshake::not_begun);
  std::vector<std::unique_ptr<HeldConnection>> neighbours;
  for (int i = 0; i < 62; ++i) neighbours.push_back(std::make_unique<HeldConnection>(port));
  // Connections are taken in the order they came: once a later one is
  // answered, every earlier one has its place.
  const auto taken_in = [&] { EXPECT_NE(ask(port, phone_request("GET", "/api/snapshot")).status, 0); };
  taken_in();
  ASSERT_TRUE(phone.begin_handshake());
  // More neighbours than the places left: each takes a quiet one's place.
  for (int i = 0; i < 40; ++i) neighbours.push_back(std::make_unique<HeldConnection>(port));
  taken_in();
  ASSERT_TRUE(phone.finish_handshake());
  EXPECT_EQ(read_phone_answer(phone.exchange(phone_request("GET", "/api/snapshot", bearer(token)))).status, 200);
}

// A hundred neighbours, more than the server has places, each holding a
// connection that sends nothing and opening it again once it is closed: a
// phone that pairs beside them and then asks a thousand times is answered
// every time, though each of its handshakes waits on the server's own work
// while the neighbours keep coming.
TEST_F(CompanionPlaces, APhoneIsAnsweredEveryTimeBesideNeighboursThatReopenTheirConnections) {
  brindlemoor::testing::IdleCrowd neighbours(port, 100);
  const std::string paired = pair_phone(*service);
  ASSERT_FALSE(paired.empty());
  const std::string request = phone_request("GET", "/api/snapshot", bearer(paired));
  int failed = 0;
  int first_failure = -1;
  for (int asked = 0; asked < 1000; ++asked) {
    testing::CompanionTlsClient phone(port);
    const int status = phone.connected() ? read_phone_answer(phone.exchange(request)).status : 0;
    if (status == 200) continue;
    ++failed;
    if (first_failure < 0) first_failure = asked;
  }
  EXPECT_EQ(failed, 0) << "first at request " << first_failure;
  EXPECT_GT(neighbours.reopened(), 0U);
}

}  // namespace
}  // namespace brindlemoor::companion
