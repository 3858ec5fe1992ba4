#include "terminals/launch/launch_request.hpp"

#include "terminal_test_support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace brindlemoor::terminals {
namespace {

using testing::shell_request;

TEST(LaunchRequest, EnforcesEveryLimitAtItsBoundary) {
  struct Case {
    std::string label;
    std::function<void(TerminalLaunchRequest&)> change;
    bool valid;
  };
  const std::vector<Case> cases{
      {"as built", [](auto&) {}, true},
      {"128 arguments", [](auto& r) { r.args.assign(128, "a"); }, true},
      {"129 arguments", [](auto& r) { r.args.assign(129, "a"); }, false},
      // (length + 1) summed: 2 x 15,360 = 30,720.
      {"30,720 argument bytes", [](auto& r) { r.args.assign(2, std::string(15'359, 'a')); }, true},
      {"30,721 argument bytes",
       [](auto& r) {
         r.args = {std::string(15'359, 'a'), std::string(15'360, 'a')};
       },
       false},
      {"argument of 20,001 bytes", [](auto& r) { r.args = {std::string(20'001, 'a')}; }, false},
      {"NUL in an argument", [](auto& r) { r.args = {std::string("a\0b", 3)}; }, false},
      {"cmd form with a line feed",
       [](auto& r) {
         r.program = "cmd.exe";
         r.args = {"/d", "/s", "/c", "echo\nhi"};
       },
       false},
      {"upper-case CMD.EXE is the cmd form",
       [](auto& r) {
         r.program = "/mnt/c/Windows/CMD.EXE";
         r.args = {"/d", "/s", "/c", "echo\nhi"};
       },
       false},
      {"a line feed after another program",
       [](auto& r) {
         r.args = {"/d", "/s", "/c", "echo\nhi"};
       },
       true},
      {"switches compare exactly",
       [](auto& r) {
         r.program = "cmd.exe";
         r.args = {"/D", "/s", "/c", "echo\nhi"};
       },
       true},
      {"cols 2", [](auto& r) { r.cols = 2; }, true},
      {"cols 500", [](auto& r) { r.cols = 500; }, true},
      {"cols 1", [](auto& r) { r.cols = 1; }, false},
      {"cols 501", [](auto& r) { r.cols = 501; }, false},
      {"rows 1", [](auto& r) { r.rows = 1; }, true},
      {"rows 200", [](auto& r) { r.rows = 200; }, true},
      {"rows 0", [](auto& r) { r.rows = 0; }, false},
      {"rows 201", [](auto& r) { r.rows = 201; }, false},
      {"blank workspace", [](auto& r) { r.workspace_id = "   "; }, false},
      {"workspace of 160 bytes", [](auto& r) { r.workspace_id = std::string(160, 'w'); }, true},
      {"workspace of 161 bytes", [](auto& r) { r.workspace_id = std::string(161, 'w'); }, false},
      {"terminal id no UUID", [](auto& r) { r.terminal_id = "terminal-1"; }, false},
      {"braced tab id", [](auto& r) { r.tab_id = "{0f8fad5b-d9cb-469f-a165-70867728950e}"; }, true},
      {"name of 121 bytes", [](auto& r) { r.name = std::string(121, 'n'); }, false},
      {"kind of 33 bytes", [](auto& r) { r.kind = std::string(33, 'k'); }, false},
      {"blank profile", [](auto& r) { r.profile_id = "\t"; }, false},
      {"program with a line feed", [](auto& r) { r.program = "/bin/sh\n"; }, false},
      {"environment name with =",
       [](auto& r) {
         r.environment = {{"A=B", "x"}};
       },
       false},
      {"environment value of 32,768 bytes",
       [](auto& r) {
         r.environment = {{"A", std::string(32'768, 'v')}};
       },
       true},
      {"environment value of 32,769 bytes",
       [](auto& r) {
         r.environment = {{"A", std::string(32'769, 'v')}};
       },
       false},
      {"257 environment entries",
       [](auto& r) {
         for (int i = 0; i < 257; ++i) r.environment["V" + std::to_string(i)] = "x";
       },
       false},
      {"relative working folder", [](auto& r) { r.working_folder = "tmp"; }, false},
      {"missing working folder", [](auto& r) { r.working_folder = "/brindlemoor/no/such/folder"; }, false},
      {"agent session with a slash", [](auto& r) { r.agent_session_id = "a/b"; }, false},
      {"agent session of 256 letters", [](auto& r) { r.agent_session_id = std::string(256, 's'); }, true},
      {"agent session of 257 letters", [](auto& r) { r.agent_session_id = std::string(257, 's'); }, false},
      {"effort word", [](auto& r) { r.effort = "extra_high-2"; }, true},
      {"effort with a blank", [](auto& r) { r.effort = "very high"; }, false},
      {"model with a no-break space",
       [](auto& r) {
         r.model =
             "gpt\xC2\xA0"
             "5";
       },
       false},
      {"model of 400 bytes", [](auto& r) { r.model = std::string(400, 'm'); }, true},
      {"permission mode yolo", [](auto& r) { r.permission_mode = "yolo"; }, true},
      {"permission mode other", [](auto& r) { r.permission_mode = "YOLO"; }, false},
  };
  for (const auto& [label, change, valid] : cases) {
    auto request = shell_request({});
    change(request);
    const auto outcome = validate_terminal_launch_request(request);
    EXPECT_EQ(outcome.has_value(), valid) << label;
    if (!outcome) {
      EXPECT_EQ(outcome.error(), (ipc::CommandError{"INVALID_TERMINAL_REQUEST", "The terminal request is invalid."}));
    }
  }
}

}  // namespace
}  // namespace brindlemoor::terminals
