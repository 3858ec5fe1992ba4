#include "thread_commands/capability_bindings.hpp"

#include <algorithm>
#include <cctype>

#include "capabilities/commands.hpp"
#include "support/random/uuid.hpp"
#include "thread_commands/conversation_test_support.hpp"
#include "thread_runtime/services/capability_reload.hpp"

namespace brindlemoor::thread_commands::test {
namespace {

using thread_runtime::test::eventually;
using thread_runtime::test::handshake;
using thread_runtime::test::read_all;
using thread_runtime::test::steps;

constexpr std::string_view save_bindings = "phase_twelve_save_bindings";
constexpr std::string_view send_message_command = "phase_eleven_send_workspace_thread_message";
const std::string unknown_uuid = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";

json bindings(std::string kind, std::string target, json skills = json::array(), json plugins = json::array()) {
  return {{"targetKind", std::move(kind)},
          {"targetId", std::move(target)},
          {"skillIds", std::move(skills)},
          {"pluginIds", std::move(plugins)}};
}

class CapabilityBindings : public ThreadConversationTest {
 protected:
  CapabilityBindings() {
    capabilities::register_capabilities_commands(fixture_.table());
    register_capability_binding_commands(fixture_.table());
  }

  // A stored skill's id.
  std::string add_skill(const std::string& slug) {
    const json snapshot = answer(
        "phase_twelve_save_skill",
        {{"slug", slug}, {"name", slug}, {"description", ""}, {"skillMarkdown", "# " + slug + "\nAlways be kind."}});
    for (const auto& skill : snapshot["skills"]) {
      if (skill["slug"] == slug) return skill["id"];
    }
    return {};
  }
  bool registered(const std::string& id) {
    std::lock_guard lock(services_.registry.mutex);
    return services_.registry.entries.contains(id);
  }
};

TEST_F(CapabilityBindings, RequestsOutsideTheRulesChangeNothing) {
  const std::string skill = add_skill("review");
  std::vector<json> many;
  for (int i = 0; i < 65; ++i) many.push_back(support::new_uuid_text());
  const json invalid = std::string(invalid_capability_assignment);
  const std::pair<std::string, json> cases[] = {
      {"kind in capitals", bindings("Thread", "t")},
      {"unknown kind", bindings("team", "t")},
      {"201-byte target", bindings("routine", std::string(201, 'r'))},
      {"blank target", bindings("routine", "   ")},
      {"65 ids", bindings("routine", "r", many)},
      {"an id twice", bindings("routine", "r", {skill, skill})},
      {"not a UUID", bindings("routine", "r", json::array(), {"abc"})},
  };
  for (const auto& [what, request] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(failure(save_bindings, request), invalid);
  }
  std::string upper = skill;
  std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  EXPECT_EQ(failure(save_bindings, bindings("routine", "r", {skill, upper})), json("storage input is invalid"));
  EXPECT_EQ(fixture_.call("phase_twelve_snapshot").value()["selections"], json::array());

  const json saved = answer(save_bindings, bindings("routine", std::string(200, 'r'), {skill}));
  EXPECT_EQ(saved["bindings"].size(), 1U);
  EXPECT_EQ(answer(save_bindings, bindings("routine", std::string(200, 'r')))["bindings"], json::array());
}

TEST_F(CapabilityBindings, AThreadTargetMustExistAndBeBetweenTurns) {
  const std::string skill = add_skill("review");
  const auto waiting = add_thread([](threads::WorkspaceThread& t) { t.status = ThreadStatus::waiting_input; });
  const std::pair<json, std::string_view> cases[] = {
      {bindings("thread", "not-a-uuid", {skill}), invalid_thread_capability_assignment},
      {bindings("thread", unknown_uuid, {skill}), capability_thread_gone},
      {bindings("thread", waiting.id, {skill}), capability_thread_busy},
  };
  for (const auto& [request, message] : cases) {
    EXPECT_EQ(failure(save_bindings, request), json(std::string(message)));
  }
  EXPECT_EQ(fixture_.call("phase_twelve_snapshot").value()["bindings"], json::array());

  const auto idle = add_thread();
  EXPECT_EQ(answer(save_bindings, bindings("thread", idle.id, {skill}))["bindings"][0]["targetId"], idle.id);
}

TEST_F(CapabilityBindings, ALiveRuntimeIsRetiredAndTheNextMessageReadsTheNewSkills) {
  record(steps(handshake(), steps(one_turn(), {read_all})));
  const auto thread = add_thread();
  answer(send_message_command, message(thread.id, "First"));
  ASSERT_TRUE(eventually([&] { return settled(thread.id); }));
  ASSERT_TRUE(registered(thread.id));

  const std::string skill = add_skill("review");
  answer(save_bindings, bindings("thread", thread.id, {skill}));
  EXPECT_FALSE(registered(thread.id));
  ASSERT_EQ(starts().size(), 1U);
  EXPECT_TRUE(eventually([&] { return thread_runtime::test::process_gone(starts()[0]["pid"].get<int>()); }));

  answer(send_message_command, message(thread.id, "Second"));
  const auto second_turn = [&] {
    for (const auto& input : inputs()) {
      // The retired runtime's last read is logged as plain text.
      if (input.is_object() && input.value("method", "") == "turn/start" &&
          input["params"]["input"][0]["text"].get<std::string>().starts_with("Second")) {
        return input["params"]["input"][0]["text"].get<std::string>();
      }
    }
    return std::string();
  };
  ASSERT_TRUE(eventually([&] { return !second_turn().empty(); }));
  EXPECT_EQ(starts().size(), 2U);
  EXPECT_NE(second_turn().find("<brindlemoor-skill name=\"review\" version=\"1\">\n# review\nAlways be kind."),
            std::string::npos);
}

TEST_F(CapabilityBindings, ARuntimeThatDoesNotAcknowledgeFailsWithTheBindingsStored) {
  const auto thread = add_thread();
  const std::string skill = add_skill("review");
  auto [sender, receiver] = thread_runtime::ThreadRuntimeChannel::make();
  {
    std::lock_guard lock(services_.registry.mutex);
    services_.registry.entries.emplace(thread.id, std::move(sender));
  }
  EXPECT_EQ(failure(save_bindings, bindings("thread", thread.id, {skill})),
            json(std::string(thread_runtime::capability_reload_failed)));
  EXPECT_EQ(fixture_.call("phase_twelve_snapshot").value()["bindings"][0]["capabilityId"], skill);
  EXPECT_FALSE(registered(thread.id));
}

}  // namespace
}  // namespace brindlemoor::thread_commands::test
