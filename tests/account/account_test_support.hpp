#pragma once
// The account commands against a real database and terminal registry, with
// the integration services as set-up makes them.

#include "account/commands.hpp"
#include "account/usage/account_services.hpp"
#include "core/application_state.hpp"
#include "core/integration_services.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"
#include "storage/opening/open_database.hpp"
#include "terminals/sessions/terminal_registry.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace brindlemoor::account::test {

using nlohmann::json;

class AccountCommandTest : public ::testing::Test {
 protected:
  AccountCommandTest() {
    auto opened = storage::open_database(data_.path());
    EXPECT_TRUE(opened);
    state_->data_dir = std::make_shared<const std::filesystem::path>(data_.path());
    state_->database = opened->database;
    state_->terminals = std::make_shared<terminals::TerminalRegistry>();
    add_account_services(*services_, make_product_auth_service({}, data_.path()));
    fixture_.manage(state_);
    fixture_.manage(services_);
    register_account_commands(fixture_.table());
  }

  json answer(std::string_view command, const json& request) { return fixture_.answer(command, request); }
  json failure(std::string_view command, const json& request) { return fixture_.failure(command, request); }
  json call(std::string_view command, const json& request = json::object()) {
    return fixture_.call(command, json{{"request", request}}).value();
  }

  testing::TempDir data_;
  std::shared_ptr<core::ApplicationState> state_ = std::make_shared<core::ApplicationState>();
  std::shared_ptr<core::IntegrationServices> services_ = std::make_shared<core::IntegrationServices>();
  testing::CommandFixture fixture_;
};

}  // namespace brindlemoor::account::test
