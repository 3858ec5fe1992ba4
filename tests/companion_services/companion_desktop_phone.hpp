#pragma once
// A desktop in a temporary database, read through the real desktop snapshot,
// and a paired phone asking the companion server on loopback about it. The
// live terminals come from a source the test fills.

#include "companion/companion_phone.hpp"
#include "companion_services/companion_services_set_up.hpp"
#include "workspaces/snapshot/live_terminal_source.hpp"
#include "workspaces/workspace_test_support.hpp"

#include <memory>
#include <string>

namespace brindlemoor::companion_services::test {

class ListedLiveTerminals : public workspaces::LiveTerminalSource {
 public:
  std::expected<workspaces::LiveTerminals, ipc::CommandError> read_live_terminals() const override { return live; }
  workspaces::LiveTerminals live;
};

class CompanionDesktopTest : public companion::testing::CompanionPhoneTest {
 protected:
  CompanionDesktopTest() { state->live_terminals = terminals; }
  ~CompanionDesktopTest() override {
    if (service) companion::stop_companion_server(*service);
  }

  storage::DatabaseHandle& db() { return *state->database; }
  void sql(std::string_view text) { workspaces::test::run_sql(db(), text); }

  // The phone's answer to GET `path`, the server started and paired on first use.
  companion::testing::PhoneAnswer get(const std::string& path) { return send("GET", path, ""); }

  companion::testing::PhoneAnswer send(const std::string& method, const std::string& path, const std::string& body) {
    if (!service) {
      service = make_service(make_companion_services(state));
      token = pair_phone(*service);
    }
    return ask(companion::companion_status(*service).port.value(),
               companion::testing::phone_request(method, path, companion::testing::bearer(token), body));
  }

  brindlemoor::testing::TempDir dir;
  std::shared_ptr<core::ApplicationState> state = workspaces::test::open_state(dir);
  std::shared_ptr<ListedLiveTerminals> terminals = std::make_shared<ListedLiveTerminals>();
  std::shared_ptr<companion::CompanionService> service;
  std::string token;
};

// Every member name of every object in the value, at any depth.
inline void collect_member_names(const nlohmann::json& value, std::vector<std::string>& names) {
  if (value.is_object()) {
    for (const auto& [name, member] : value.items()) {
      names.push_back(name);
      collect_member_names(member, names);
    }
  } else if (value.is_array()) {
    for (const auto& element : value) collect_member_names(element, names);
  }
}

}  // namespace brindlemoor::companion_services::test
