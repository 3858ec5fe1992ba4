#pragma once
// The capability commands over a real database in a temporary data folder,
// with the file credential store in that folder.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capabilities/commands.hpp"
#include "fixtures/command_fixture.hpp"
#include "platform/process_test_support.hpp"
#include "workspaces/workspace_test_support.hpp"

namespace brindlemoor::capabilities::test {

using nlohmann::json;

// The request with one member set (or replaced).
inline json with(json request, std::string_view key, json value) {
  request[std::string(key)] = std::move(value);
  return request;
}

class CapabilityCommandTest : public ::testing::Test {
 protected:
  CapabilityCommandTest() {
    fixture.manage(state);
    register_capabilities_commands(fixture.table());
  }

  storage::DatabaseHandle& db() { return *state->database; }
  void sql(std::string_view text) { workspaces::test::run_sql(db(), text); }

  // The first column of every row the query gives, numbers written as text.
  std::vector<std::string> texts(std::string_view query) {
    auto guard = storage::lock_database(db());
    EXPECT_TRUE(guard);
    auto rows = guard->connection().prepare(query);
    EXPECT_TRUE(rows);
    std::vector<std::string> read;
    while (rows && rows->step().value_or(false)) {
      const auto* text = sqlite3_column_text(rows->raw(), 0);
      read.emplace_back(text == nullptr ? "" : reinterpret_cast<const char*>(text));
    }
    return read;
  }

  // The snapshot a command answered; fails the test when it failed.
  json answer(std::string_view command, json request) { return fixture.answer(command, std::move(request)); }
  // The sentence a command failed with; fails the test when it succeeded.
  json failure(std::string_view command, json request) { return fixture.failure(command, std::move(request)); }

  testing::TempDir dir;
  testing::ScopedEnvironment store{"BRINDLEMOOR_CREDENTIAL_STORE", "file"};
  std::shared_ptr<core::ApplicationState> state = workspaces::test::open_state(dir);
  testing::CommandFixture fixture;
};

}  // namespace brindlemoor::capabilities::test
