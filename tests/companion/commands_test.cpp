#include "companion/commands.hpp"

#include "companion/pairing/paired_devices.hpp"
#include "companion_phone.hpp"
#include "core/integration_services.hpp"
#include "fixtures/command_fixture.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::companion {
namespace {

using nlohmann::json;

const json request_invalid = {{"code", "INVALID_ARGUMENT"}, {"message", "The integration request is invalid."}};
const json operation_failed = {{"code", "OPERATION_FAILED"},
                               {"message", "The integration operation could not be completed."}};

class CompanionCommands : public testing::CompanionPhoneTest {
 protected:
  void SetUp() override {
    service = make_service();
    auto services = std::make_shared<core::IntegrationServices>();
    services->companion = service;
    fixture.manage(services);
    register_companion_commands(fixture.table());
  }

  brindlemoor::testing::CommandFixture fixture;
  std::shared_ptr<CompanionService> service;
};

TEST_F(CompanionCommands, AFreshStatusIsStoppedWithEveryMember) {
  const auto reply = fixture.call_request("phase_eight_companion_status", json::object());
  ASSERT_TRUE(reply.answer.ok);
  EXPECT_EQ(reply.answer.json,
            R"({"devices":[],"connectedDevices":0,"error":null,"pairingExpiresAt":null,"pairingUrl":null,)"
            R"("pairingUrls":[],"port":null,"state":"stopped"})");
  EXPECT_EQ(fixture.answer("phase_eight_companion_status", json::array())["state"], "stopped");
}

TEST_F(CompanionCommands, BeginPairingAndStopAnswerTheStatus) {
  const auto opened = fixture.answer("phase_eight_companion_begin_pairing", json::object());
  EXPECT_EQ(opened["state"], "pairing");
  EXPECT_TRUE(opened["port"].is_number());
  EXPECT_EQ(opened["pairingUrls"].size(), 1U);
  const auto stopped = fixture.answer("phase_eight_companion_stop", json::object());
  EXPECT_EQ(stopped["state"], "stopped");
  EXPECT_TRUE(stopped["port"].is_null());
  EXPECT_TRUE(stopped["pairingUrl"].is_null());
}

TEST_F(CompanionCommands, RevokeChecksTheIdBeforeLookingItUp) {
  const auto token = pair_phone(*service);
  const auto other = pair_phone(*service);
  EXPECT_EQ(fixture.failure("phase_eight_companion_revoke_device", {{"deviceId", std::string(42, 'a')}}),
            request_invalid);
  EXPECT_EQ(fixture.failure("phase_eight_companion_revoke_device", {{"deviceId", std::string(44, 'a')}}),
            request_invalid);
  EXPECT_EQ(fixture.failure("phase_eight_companion_revoke_device", {{"deviceId", std::string(43, 'a')}}),
            operation_failed);
  EXPECT_FALSE(
      fixture
          .call_request("phase_eight_companion_revoke_device", {{"deviceId", companion_device_id(token)}, {"extra", 1}})
          .plain_failure()
          .empty());
  EXPECT_EQ(companion_status(*service).devices.size(), 2U);

  const auto revoked =
      fixture.answer("phase_eight_companion_revoke_device", {{"deviceId", companion_device_id(token)}});
  EXPECT_EQ(revoked["state"], "connected");
  ASSERT_EQ(revoked["devices"].size(), 1U);
  EXPECT_EQ(revoked["devices"][0]["id"], companion_device_id(other));
}

}  // namespace
}  // namespace brindlemoor::companion
