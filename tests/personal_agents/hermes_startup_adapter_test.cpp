#include "personal_agents/runtime/hermes_startup_adapter.hpp"

#include "personal_agents/runtime/runtime_launch.hpp"
#include "platform/process/captured_process.hpp"
#include "runtime_test_support.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

constexpr std::string_view debian_python = "/usr/bin/python3";

// The adapter run under Debian's Python against the stand-in Hermes package.
std::expected<platform::ProcessOutput, platform::ProcessRunError> run_adapter(std::string effort,
                                                                              std::string chat_session) {
  platform::ProcessInvocation run;
  run.program = std::string(debian_python);
  run.arguments = {"-c", std::string(hermes_startup_adapter())};
  run.working_folder = test::fixture_path("hermes_python");
  run.environment = {{"PYTHONPATH", test::fixture_path("hermes_python").string()},
                     {"PYTHONDONTWRITEBYTECODE", "1"},
                     {"BRINDLEMOOR_REASONING_EFFORT", std::move(effort)},
                     {"BRINDLEMOOR_CHAT_SESSION", std::move(chat_session)}};
  run.time_limit = std::chrono::seconds(60);
  run.max_output_bytes = 65'536;
  return platform::run_captured_process(run, platform::CancelFlag{});
}

class HermesStartupAdapter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(debian_python)) GTEST_SKIP() << "Debian's python3 is not installed";
  }
};

TEST_F(HermesStartupAdapter, AdjustsHermesAfterItsOwnEnvironmentIsLoaded) {
  struct Case {
    std::string effort;
    std::string chat_session;
    json reasoning;
    json model_state;
  };
  const json every_model{{"availableModels", json::array({"every-provider-model"})}};
  const Case cases[] = {
      {"high", "1", {{"enabled", true}, {"effort", "high"}}, nullptr},
      {"none", "0", {{"enabled", false}}, every_model},
      {"", "1", nullptr, nullptr},
      {"", "0", nullptr, every_model},
  };
  for (const auto& test : cases) {
    const auto run = run_adapter(test.effort, test.chat_session);
    ASSERT_TRUE(run) << run.error().output.standard_error;
    EXPECT_EQ(json::parse(run->standard_output), (json{{"started", true},
                                                       {"envLoaded", true},
                                                       {"reasoningConfig", test.reasoning},
                                                       {"modelState", test.model_state}}))
        << test.effort << " " << test.chat_session;
  }
}

TEST_F(HermesStartupAdapter, AnEffortHermesDoesNotKnowEndsStartUp) {
  const auto run = run_adapter("ultra", "1");
  ASSERT_FALSE(run);
  EXPECT_NE(run.error().output.exit_code, 0);
  EXPECT_EQ(run.error().output.standard_output, "");
  EXPECT_NE(
      run.error().output.standard_error.find("This Hermes version does not support the selected reasoning effort."),
      std::string::npos);
}

}  // namespace
}  // namespace brindlemoor::personal_agents
