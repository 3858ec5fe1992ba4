#include "personal_agents/commands.hpp"

#include "core/application_state.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/temp_dir.hpp"
#include "personal_agents/personal_agent_service.hpp"

#include <gtest/gtest.h>

#include <array>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

constexpr std::string_view command = "phase_agents_request";
constexpr std::string_view agent_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
// The same agent as its caller may write it.
constexpr std::array agent_id_forms{"0F8FAD5B-D9CB-469F-A165-70867728950E", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
                                    "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e",
                                    "0f8fad5bd9cb469fa16570867728950e"};

class AgentRequestCommand : public ::testing::Test {
 protected:
  AgentRequestCommand() {
    auto state = std::make_shared<core::ApplicationState>();
    state->data_dir = std::make_shared<const std::filesystem::path>(dir.path());
    fixture.manage(state);
    fixture.manage(service);
    register_personal_agent_commands(fixture.table());
  }

  json call(json request) {
    auto reply = fixture.call(command, json{{"request", std::move(request)}});
    EXPECT_TRUE(reply.handled);
    return reply.answer.ok ? json{{"ok", reply.value()}} : json{{"failed", reply.value()}};
  }

  // Registers a running turn of the agent, waiting on an approval.
  CancelSignal start_turn(std::string_view id) {
    AgentWorkerRecord record;
    record.pending_approval =
        json{{"id", 7}, {"options", json::array({{{"optionId", "allow"}}, {{"optionId", "deny"}}})}};
    auto cancel = record.cancel;
    EXPECT_TRUE(service->agent_workers->lock().insert(id, std::move(record)));
    return cancel;
  }

  testing::TempDir dir;
  testing::CommandFixture fixture;
  std::shared_ptr<PersonalAgentService> service = std::make_shared<PersonalAgentService>();
};

json failed(std::string_view message) { return json{{"failed", message}}; }
const json ok_null = json{{"ok", nullptr}};

TEST_F(AgentRequestCommand, UnknownAndUnbuiltOperationsAreNotSupported) {
  for (const json& request : {json{{"operation", "LIST"}}, json::object(), json{{"operation", 5}}, json("list"),
                              json{{"operation", "Groups"}}, json{{"operation", "send_group"}, {"id", agent_id}}}) {
    EXPECT_EQ(call(request), failed("This agent operation is not supported.")) << request;
  }
}

TEST_F(AgentRequestCommand, ARequestOverSixtyFourThousandBytesIsRefused) {
  json request{{"operation", "LIST"}, {"pad", ""}};
  const auto base = request.dump().size();
  request["pad"] = std::string(64'000 - base, 'x');
  ASSERT_EQ(request.dump().size(), 64'000U);
  EXPECT_EQ(call(request), failed("This agent operation is not supported."));
  request["pad"] = std::string(64'001 - base, 'x');
  EXPECT_EQ(call(request), failed("The agent request is too large."));
}

TEST_F(AgentRequestCommand, StopAnswersNullAndCancelsTheTurnUnderAnyFormOfItsId) {
  EXPECT_EQ(call({{"operation", "stop"}, {"id", agent_id}}), ok_null);
  EXPECT_EQ(call({{"operation", "stop"}, {"id", "not an id"}}), ok_null);
  EXPECT_EQ(call({{"operation", "stop"}}), ok_null);

  for (const std::string_view form : agent_id_forms) {
    auto cancel = start_turn(agent_id);
    EXPECT_EQ(call({{"operation", "stop"}, {"id", form}}), ok_null);
    EXPECT_TRUE(cancel->load()) << form;
    service->agent_workers->lock().erase(agent_id);
  }
}

TEST_F(AgentRequestCommand, OneAgentHasOneTurnWhateverFormItsIdIsWrittenIn) {
  start_turn(agent_id);
  auto workers = service->agent_workers->lock();
  for (const std::string_view form : agent_id_forms) EXPECT_FALSE(workers.insert(form, {})) << form;
  EXPECT_FALSE(workers.insert("6ba7b810-9dad-11d1-80b4-00c04fd430c8", {}));
  EXPECT_EQ(workers.size(), 1U);
  EXPECT_EQ(workers.find("not an id"), nullptr);
}

TEST_F(AgentRequestCommand, ApproveAnswersTheWaitingTurnOnce) {
  const json approve{{"operation", "approve"}, {"id", agent_id}, {"requestId", "7"}, {"optionId", "deny"}};
  EXPECT_EQ(call(approve), failed("This approval has expired."));
  EXPECT_EQ(call({{"operation", "approve"}, {"id", "not an id"}}), failed("This approval has expired."));

  start_turn(agent_id);
  EXPECT_EQ(call({{"operation", "approve"}, {"id", agent_id}, {"requestId", "8"}, {"optionId", "deny"}}),
            failed("This approval is no longer available."));
  EXPECT_EQ(call({{"operation", "approve"}, {"id", agent_id}, {"requestId", "7"}, {"optionId", "always"}}),
            failed("This approval is no longer available."));
  auto answered = approve;
  answered["id"] = agent_id_forms[1];
  EXPECT_EQ(call(answered), ok_null);
  EXPECT_EQ(service->agent_workers->lock().find(agent_id)->approval_answer,
            std::make_pair(std::string("7"), std::string("deny")));
  EXPECT_EQ(call(approve), failed("This approval is no longer available."));

  service->agent_workers->lock().erase(agent_id);
  EXPECT_EQ(call(approve), failed("This approval has expired."));
}

TEST_F(AgentRequestCommand, ShutdownSetsEveryCancelFlag) {
  auto agent_turn = start_turn(agent_id);
  GroupWorkerRecord group;
  auto group_turn = group.cancel;
  ASSERT_TRUE(service->group_workers->lock().insert("f47ac10b-58cc-4372-a567-0e02b2c3d479", std::move(group)));
  shut_down_personal_agents(*service);
  EXPECT_TRUE(service->shutting_down->load());
  EXPECT_TRUE(agent_turn->load());
  EXPECT_TRUE(group_turn->load());
}

}  // namespace
}  // namespace brindlemoor::personal_agents
