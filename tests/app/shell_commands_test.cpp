#include "app/shell_commands.hpp"

#include "fixtures/command_fixture.hpp"

#include "ipc/dispatcher.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::app {
namespace {

using nlohmann::json;

TEST(DiagnosticCommand, ChecksTheProbeBeforeTheRenderer) {
  testing::CommandFixture fixture;
  register_shell_commands(fixture.table());
  const std::string renderer(renderer_identifier);
  struct Case {
    std::string probe;
    std::string renderer;
    std::string failure;
  };
  const Case cases[] = {
      {"", "wrong", "probeId must not be empty"},
      {std::string(65, 'a'), renderer, "probeId exceeds the 64-byte limit"},
      {"Abc", renderer, "probeId contains unsupported characters"},
      {"a_b", renderer, "probeId contains unsupported characters"},
      {"a b", renderer, "probeId contains unsupported characters"},
      {"caf\xc3\xa9", renderer, "probeId contains unsupported characters"},
      {"ok", renderer + " ", "renderer is not supported by the Phase 1 diagnostic"},
      {"ok", "DESKTOP-UI-PHASE-1", "renderer is not supported by the Phase 1 diagnostic"},
  };
  for (const auto& c : cases) {
    auto reply = fixture.call("phase_one_diagnostic", {{"probeId", c.probe}, {"renderer", c.renderer}});
    EXPECT_TRUE(reply.answered_in_dispatch);
    EXPECT_EQ(reply.plain_failure(), c.failure) << c.probe;
  }
  auto ok = fixture.call("phase_one_diagnostic", {{"probeId", std::string(64, 'a')}, {"renderer", renderer}});
  EXPECT_EQ(ok.answer.json, R"({"probeId":")" + std::string(64, 'a') +
                                R"(","renderer":"desktop-ui-phase-1","ready":true,"runtime":"shell"})");
  EXPECT_EQ(fixture.call("phase_one_diagnostic", {{"probeId", "x"}}).plain_failure(),
            "invalid args `renderer` for command `phase_one_diagnostic`: command phase_one_diagnostic missing "
            "required key renderer");
}

// An application with one main window whose visibility and exit are recorded.
class FakeApplication : public ipc::AppHandle {
 public:
  using AppHandle::AppHandle;
  bool has_window(std::string_view label) const override { return label == "main" && main_exists; }
  bool hide_window(std::string_view label) override {
    if (label != "main" || !main_exists) return false;
    main_visible = false;
    return true;
  }
  bool request_exit(int code) override {
    exit_code = code;
    return true;
  }
  bool main_exists = true;
  bool main_visible = true;
  std::optional<int> exit_code;
};

TEST(CloseCommand, QuitsOrHidesTheMainWindowAndRefusesAnyOtherAction) {
  support::Runtime runtime(1);
  FakeApplication app(runtime);
  ipc::CommandTable table;
  register_shell_commands(table);
  auto call = [&](json arguments) {
    ipc::Answer answer;
    ipc::Invocation invocation{
        "resolve_main_window_close", std::move(arguments), {}, &app,
        ipc::Responder([&answer](ipc::Answer a) { answer = std::move(a); }), std::nullopt};
    EXPECT_TRUE(ipc::dispatch_command(table, std::move(invocation)));
    return answer;
  };

  EXPECT_EQ(call({{"request", {{"action", "background"}}}}).json, "null");
  EXPECT_FALSE(app.main_visible);
  EXPECT_FALSE(app.exit_code);
  for (const char* action : {"Quit", " quit", "", "hide"}) {
    EXPECT_EQ(call({{"request", {{"action", action}}}}).json, R"("The close request action is invalid.")");
  }
  EXPECT_EQ(
      call({{"request", {{"action", "quit"}, {"force", true}}}}).json,
      R"("invalid args `request` for command `resolve_main_window_close`: unknown field `force`, expected `action`")");
  EXPECT_FALSE(app.exit_code);
  EXPECT_EQ(call({{"request", {"quit"}}}).json, "null");
  EXPECT_EQ(app.exit_code, 0);

  app.main_exists = false;
  EXPECT_EQ(call({{"request", {{"action", "background"}}}}).json, R"("The Brindlemoor window is unavailable.")");
}

}  // namespace
}  // namespace brindlemoor::app
