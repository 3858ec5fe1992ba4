#pragma once
// Thread commands through the command layer, with the fake agents first on
// PATH: the conversation commands and the thread store's own commands over
// one application state with a terminal registry and a browser broker.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "browser/broker/broker.hpp"
#include "fixtures/command_fixture.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "thread_commands/commands.hpp"
#include "thread_commands/conversation_commands.hpp"
#include "thread_runtime/runtime_test_support.hpp"

namespace brindlemoor::thread_commands::test {

using nlohmann::json;
using thread_runtime::test::notify;
using thread_runtime::test::receive;
using thread_runtime::test::reply;
using threads::CanonicalEventKind;
using threads::ThreadStatus;

// One Codex turn that completes at once.
inline std::vector<json> one_turn(std::string turn = "turn-1") {
  return {receive, reply({{"turn", {{"id", turn}}}}), notify("turn/started", {{"turn", {{"id", turn}}}}),
          notify("turn/completed", {{"turn", {{"id", turn}}}})};
}

// Thread commands through the command layer, with fake agents first on PATH.
class ThreadConversationTest : public thread_runtime::test::ThreadRuntimeTest {
 protected:
  ThreadConversationTest() {
    state_->terminals = std::make_shared<terminals::TerminalRegistry>();
    fixture_.manage(state_);
    fixture_.manage(std::shared_ptr<thread_runtime::ThreadServices>(&services_, [](auto*) {}));
    fixture_.manage(broker_);
    register_thread_conversation_commands(fixture_.table());
    register_threads_commands(fixture_.table());
  }

  json message(const std::string& id, std::string text) { return {{"message", std::move(text)}, {"threadId", id}}; }
  json answer(std::string_view command, json request) { return fixture_.answer(command, std::move(request)); }
  json failure(std::string_view command, json request) { return fixture_.failure(command, std::move(request)); }
  bool settled(const std::string& id) {
    return !events_of(id, CanonicalEventKind::TurnCompleted).empty() && has_status(id, ThreadStatus::idle);
  }
  void sql(const std::string& statement) { workspaces::test::run_sql(database(), statement); }

  testing::ScopedEnvironment path_{"PATH", testing::fake_agent_search_path(bin_)};
  std::shared_ptr<browser::BrowserBroker> broker_ = std::make_shared<browser::BrowserBroker>();
  testing::CommandFixture fixture_;
};

}  // namespace brindlemoor::thread_commands::test
