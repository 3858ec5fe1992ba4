#include "fixtures/command_fixture.hpp"
#include "ipc/command_binder.hpp"
#include "ipc/request_records.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace brindlemoor::ipc {
namespace {

using nlohmann::json;
using testing::CommandFixture;

struct FakeState {
  static constexpr std::string_view managed_name = "ApplicationState";
  std::atomic<int> bodies_run{0};
};

const CommandError busy{"STORAGE_BUSY", "Persistent state is busy. Try again."};
const CommandError lost{"INTERNAL", "The desktop operation could not be completed."};

class Dispatcher : public ::testing::Test {
 protected:
  Dispatcher() { state->bodies_run = 0; }

  CommandFixture fixture;
  std::shared_ptr<FakeState> state = fixture.manage(std::make_shared<FakeState>());
  CommandBinder bind{fixture.table(), lost};
};

TEST_F(Dispatcher, AnswersNamesItCannotMatchExactlyAsNotFound) {
  bind("phase_five_snapshot", [](FakeState&, const EmptyRequest&) -> CommandOutcome { return JsonText{"1"}; });
  for (std::string_view name : {"Phase_five_snapshot", "phase_five_snapshot ", "phase_five", "", "no_such_command",
                                "phase_five_remove_workspace" /* in the catalogue, but not bound */}) {
    auto reply = fixture.call(name);
    EXPECT_FALSE(reply.handled) << name;
    EXPECT_EQ(reply.plain_failure(), "Command " + std::string(name) + " not found");
  }
  EXPECT_TRUE(fixture.call("phase_five_snapshot", {{"request", json::object()}}).answer.ok);
}

TEST_F(Dispatcher, RefusesArgumentsThatCannotBeReadBeforeTheBodyRuns) {
  bind("phase_five_snapshot", [this](FakeState&, const EmptyRequest&) -> CommandOutcome {
    ++state->bodies_run;
    return JsonText{"null"};
  });
  const std::string prefix = "invalid args `request` for command `phase_five_snapshot`: ";
  struct Case {
    json arguments;
    std::string reason;
  };
  const Case cases[] = {
      {json::object(), "command phase_five_snapshot missing required key request"},
      {json::array(), "command phase_five_snapshot missing required key request"},
      {{{"request", nullptr}}, "invalid type: null, expected struct EmptyRequest"},
      {{{"request", "x"}}, "invalid type: string \"x\", expected struct EmptyRequest"},
      {{{"request", json::array({1})}}, "invalid length 1, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto reply = fixture.call("phase_five_snapshot", c.arguments);
    EXPECT_TRUE(reply.handled);
    EXPECT_EQ(reply.plain_failure(), prefix + c.reason) << c.arguments;
  }
  auto bytes = fixture.call_with_bytes("phase_five_snapshot", {1, 2, 3});
  EXPECT_EQ(
      bytes.plain_failure(),
      prefix + "command phase_five_snapshot expected a value for key request but the IPC call used a bytes payload");
  EXPECT_EQ(state->bodies_run, 0);
}

// The parsed arguments keep a repeated key's last value; the call is still
// refused for it, whatever arguments the command reads and at any depth.
TEST_F(Dispatcher, RefusesArgumentsThatWroteAKeyTwice) {
  bind("phase_five_snapshot", [this](FakeState&, const EmptyRequest&) -> CommandOutcome {
    ++state->bodies_run;
    return JsonText{"null"};
  });
  bind("phase_seven_diagnose_agents", [this](const nlohmann::json&) -> CommandOutcome {
    ++state->bodies_run;
    return JsonText{"null"};
  });
  struct Case {
    const char* command;
    const char* text;
    const char* refusal;
  };
  const Case cases[] = {
      {"phase_five_snapshot", R"({"request":{"a":1,"a":2}})",
       "invalid args `request` for command `phase_five_snapshot`: duplicate field `a`"},
      {"phase_five_snapshot", R"({"request":{},"request":{}})",
       "invalid args `request` for command `phase_five_snapshot`: duplicate field `request`"},
      {"phase_five_snapshot", R"({"request":{},"unused":{"list":[{"k":1,"k":1}]}})",
       "invalid args `unused` for command `phase_five_snapshot`: duplicate field `k`"},
      {"phase_seven_diagnose_agents", R"({"request":{"deep":{"deeper":{"x":1,"x":2}}}})",
       "invalid args `request` for command `phase_seven_diagnose_agents`: duplicate field `x`"},
  };
  for (const auto& c : cases) {
    auto reply = fixture.call_text(c.command, c.text);
    EXPECT_TRUE(reply.handled) << c.text;
    EXPECT_EQ(reply.plain_failure(), c.refusal) << c.text;
  }
  EXPECT_EQ(state->bodies_run, 0);
  // Unbound names stay unknown, and the same arguments without a repeat run.
  EXPECT_FALSE(fixture.call_text("no_such_command", R"({"a":1,"a":2})").handled);
  EXPECT_TRUE(fixture.call_text("phase_five_snapshot", R"({"request":{"a":1}})").answer.ok);
  EXPECT_EQ(state->bodies_run, 1);
}

TEST_F(Dispatcher, AnswersABodyFailureAsTheRecordAndASuccessAsCompactJson) {
  bind("phase_five_snapshot", [](FakeState&, const EmptyRequest&) -> CommandOutcome { return fail(busy); });
  bind("phase_five_remove_workspace", [](FakeState&, const WorkspaceIdRequest& request) -> CommandOutcome {
    return json_text(nlohmann::ordered_json{{"workspaceId", request.id}, {"removed", true}});
  });

  auto failed = fixture.call("phase_five_snapshot", {{"request", json::object()}});
  EXPECT_FALSE(failed.answer.ok);
  EXPECT_EQ(failed.answer.json, R"({"code":"STORAGE_BUSY","message":"Persistent state is busy. Try again."})");

  auto done = fixture.call("phase_five_remove_workspace", {{"request", {{"workspaceId", "w\"1"}}}});
  EXPECT_TRUE(done.answer.ok);
  EXPECT_EQ(done.answer.json, R"({"workspaceId":"w\"1","removed":true})");
}

TEST_F(Dispatcher, RunsWindowThreadCommandsInsideTheDispatchAndSpawnsTheOthers) {
  std::latch release(1);
  bind("phase_twelve_remove_skill", [](FakeState&, const IdRequest&) -> CommandOutcome { return JsonText{"true"}; });
  bind("phase_five_snapshot", [&release](FakeState&, const EmptyRequest&) -> CommandOutcome {
    release.wait();
    return JsonText{"true"};
  });

  auto here = fixture.call("phase_twelve_remove_skill", {{"request", json::array({"s1"})}});
  EXPECT_TRUE(here.answered_in_dispatch);
  EXPECT_TRUE(here.answer.ok);

  auto later = fixture.send("phase_five_snapshot", {{"request", json::object()}});
  EXPECT_EQ(later.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  release.count_down();
  auto reply = later.get();
  EXPECT_FALSE(reply.answered_in_dispatch);
  EXPECT_TRUE(reply.answer.ok);
}

TEST_F(Dispatcher, AnswersSpawnedCommandsInCompletionOrder) {
  std::latch second_done(1);
  bind("phase_five_snapshot", [&second_done](FakeState&, const EmptyRequest&) -> CommandOutcome {
    second_done.wait();
    return JsonText{"\"first\""};
  });
  bind("phase_five_remove_workspace",
       [](FakeState&, const WorkspaceIdRequest&) -> CommandOutcome { return JsonText{"\"second\""}; });
  auto first = fixture.send("phase_five_snapshot", {{"request", json::object()}});
  auto second = fixture.send("phase_five_remove_workspace", {{"request", {{"workspaceId", "w"}}}});
  EXPECT_EQ(second.get().answer.json, "\"second\"");
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  second_done.count_down();
  EXPECT_EQ(first.get().answer.json, "\"first\"");
}

TEST_F(Dispatcher, AnswersTheFamilyRecordWhenABodyEndsWithoutAResult) {
  bind("phase_five_snapshot",
       [](FakeState&, const EmptyRequest&) -> CommandOutcome { throw std::runtime_error("the job panicked"); });
  bind("phase_twelve_remove_skill",
       [](FakeState&, const IdRequest&) -> CommandOutcome { throw std::runtime_error("the body panicked"); });
  const std::string expected = R"({"code":"INTERNAL","message":"The desktop operation could not be completed."})";
  EXPECT_EQ(fixture.call("phase_five_snapshot", {{"request", json::object()}}).answer.json, expected);
  EXPECT_EQ(fixture.call("phase_twelve_remove_skill", {{"request", json::array({"s1"})}}).answer.json, expected);
}

TEST_F(Dispatcher, AQuickAnswerIsGivenInTheDispatchAndTheBodyRunsOnlyWithoutOne) {
  bind(
      "phase_five_activate_workspace",
      [](FakeState&, const WorkspaceIdRequest& request) -> std::optional<CommandOutcome> {
        if (request.id == "throws") throw std::runtime_error("the quick answer panicked");
        if (request.id == "ready") return JsonText{R"("quick")"};
        if (request.id == "refused") return fail(busy);
        return std::nullopt;
      },
      [this](FakeState&, const WorkspaceIdRequest&) -> CommandOutcome {
        ++state->bodies_run;
        return JsonText{R"("body")"};
      });
  struct Case {
    json request;
    bool in_dispatch;
    std::string answer;
    int bodies_run;
  };
  const Case cases[] = {
      {{{"workspaceId", "ready"}}, true, R"("quick")", 0},
      {{{"workspaceId", "refused"}},
       true,
       R"({"code":"STORAGE_BUSY","message":"Persistent state is busy. Try again."})",
       0},
      {{{"workspaceId", "waits"}}, false, R"("body")", 1},
      {{{"workspaceId", "throws"}}, false, R"("body")", 1},
  };
  for (const auto& c : cases) {
    state->bodies_run = 0;
    const auto reply = fixture.call("phase_five_activate_workspace", {{"request", c.request}});
    EXPECT_EQ(reply.answered_in_dispatch, c.in_dispatch) << c.request;
    EXPECT_EQ(reply.answer.json, c.answer) << c.request;
    EXPECT_EQ(state->bodies_run, c.bodies_run) << c.request;
  }
  // Arguments that do not read are refused as without a quick answer.
  EXPECT_EQ(fixture.call("phase_five_activate_workspace", {{"request", 7}}).plain_failure(),
            "invalid args `request` for command `phase_five_activate_workspace`: invalid type: integer `7`, expected "
            "struct WorkspaceIdRequest");
}

// A quick answer that is not ready puts the call off; whoever can tell it
// is worth making tries it again, once, from its own thread: the quick
// answer there (which may not put it off again), else the body. A call put
// off and dropped untried is the body's.
TEST_F(Dispatcher, AQuickAnswerMayPutTheCallOffUntilItIsTriedAgainFromAnotherThread) {
  std::mutex mutex;
  std::optional<Later::Retry> kept;
  bind(
      "phase_five_activate_workspace",
      [&](FakeState&, const WorkspaceIdRequest& request, const Later& later) -> std::optional<CommandOutcome> {
        if (later.may_put_off()) {
          auto retry = later.put_off();
          if (request.id == "dropped") return std::nullopt;
          std::lock_guard lock(mutex);
          kept.emplace(std::move(retry));
          return std::nullopt;
        }
        if (request.id == "ready later") return JsonText{R"("tried again")"};
        return std::nullopt;
      },
      [this](FakeState&, const WorkspaceIdRequest&) -> CommandOutcome {
        ++state->bodies_run;
        return JsonText{R"("body")"};
      });
  struct Case {
    std::string id;
    std::string answer;
    int bodies_run;
  };
  const Case cases[] = {
      {"ready later", R"("tried again")", 0},
      {"still not ready", R"("body")", 1},
      {"dropped", R"("body")", 1},
  };
  for (const auto& c : cases) {
    state->bodies_run = 0;
    auto reply = fixture.send("phase_five_activate_workspace", {{"request", {{"workspaceId", c.id}}}});
    if (c.id != "dropped") {
      EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << c.id;
      std::optional<Later::Retry> retry;
      {
        std::lock_guard lock(mutex);
        retry = std::exchange(kept, std::nullopt);
      }
      ASSERT_TRUE(retry) << c.id;
      std::thread([&] { (*retry)(); }).join();
    }
    const auto answered = reply.get();
    EXPECT_FALSE(answered.answered_in_dispatch) << c.id;
    EXPECT_EQ(answered.answer.json, c.answer) << c.id;
    EXPECT_EQ(state->bodies_run, c.bodies_run) << c.id;
  }
}

TEST(DispatcherWithoutState, NamesAManagedObjectThatIsNotRegistered) {
  CommandFixture fixture;
  CommandBinder bind(fixture.table(), lost);
  bind("phase_five_snapshot", [](FakeState&, const EmptyRequest&) -> CommandOutcome { return JsonText{"1"}; });
  auto reply = fixture.call("phase_five_snapshot", {{"request", json::object()}});
  EXPECT_TRUE(reply.handled);
  EXPECT_NE(reply.plain_failure().find("`state`"), std::string::npos);
  EXPECT_NE(reply.plain_failure().find("`phase_five_snapshot`"), std::string::npos);
}

TEST(DispatcherPayloads, ReadsTextsAndOptionalListsByKey) {
  CommandFixture fixture;
  CommandBinder bind(fixture.table(), lost);
  bind("phase_voice_window",
       [](AppHandle&, const std::string& operation,
          const std::optional<std::vector<std::uint32_t>>& keys) -> CommandOutcome {
         return json_text(json{{"operation", operation}, {"keys", keys ? json(*keys) : json(nullptr)}});
       });
  bind("phase_one_diagnostic", [](const std::string& probe, const std::string& renderer) -> CommandOutcome {
    return json_text(json::array({probe, renderer}));
  });

  EXPECT_EQ(fixture.call("phase_voice_window", {{"operation", "show"}}).value(),
            (json{{"operation", "show"}, {"keys", nullptr}}));
  EXPECT_EQ(fixture.call("phase_voice_window", {{"operation", "show"}, {"keys", {17, 91}}}).value()["keys"],
            json::array({17, 91}));
  struct Case {
    std::string_view command;
    json arguments;
    std::string failure;
  };
  const Case cases[] = {
      {"phase_voice_window",
       {{"keys", nullptr}},
       "invalid args `operation` for command `phase_voice_window`: command phase_voice_window missing required key "
       "operation"},
      {"phase_voice_window",
       {{"operation", 7}},
       "invalid args `operation` for command `phase_voice_window`: invalid type: integer `7`, expected a string"},
      {"phase_voice_window",
       {{"operation", "x"}, {"keys", {"a"}}},
       "invalid args `keys` for command `phase_voice_window`: invalid type: string \"a\", expected u32"},
      {"phase_voice_window",
       {{"operation", "x"}, {"keys", {-1}}},
       "invalid args `keys` for command `phase_voice_window`: invalid value: integer `-1`, expected u32"},
      {"phase_one_diagnostic",
       {{"probeId", "p"}},
       "invalid args `renderer` for command `phase_one_diagnostic`: command phase_one_diagnostic missing required key "
       "renderer"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixture.call(c.command, c.arguments).plain_failure(), c.failure);
}

TEST(DispatcherBinding, RefusesABodyThatDoesNotMatchTheCatalogue) {
  CommandFixture fixture;
  CommandBinder bind(fixture.table(), lost);
  EXPECT_DEATH(bind("phase_five_snapshot", [](const WorkspaceIdRequest&) -> CommandOutcome { return JsonText{}; }),
               "another number of arguments");
  EXPECT_DEATH(
      bind("phase_five_snapshot", [](FakeState&, const WorkspaceIdRequest&) -> CommandOutcome { return JsonText{}; }),
      "request record differs");
  EXPECT_DEATH(bind("phase_five_snapshott", [](FakeState&, const EmptyRequest&) -> CommandOutcome { return {}; }),
               "not in the catalogue");
  EXPECT_DEATH(bind(
                   "phase_three_application_paths",
                   [](AppHandle&, const EmptyRequest&) -> std::optional<CommandOutcome> { return std::nullopt; },
                   [](AppHandle&, const EmptyRequest&) -> CommandOutcome { return JsonText{}; }),
               "a quick answer is for spawned commands");
}

}  // namespace
}  // namespace brindlemoor::ipc
