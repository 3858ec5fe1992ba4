#include "lsp/servers/installer_runner.hpp"

#include "platform/process/job_object.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace brindlemoor::lsp {
namespace {

InstallerInvocation shell(const std::string& script) { return {"/bin/sh", {"-c", script}, {}, "/"}; }

TEST(InstallerRunner, ExitCodeZeroSucceedsWhateverWasPrinted) {
  EXPECT_TRUE(run_language_server_installer(shell("echo warning >&2; exit 0")));
}

TEST(InstallerRunner, AFailedRunIsToldByItsExitCodeAndTheTailOfItsErrors) {
  EXPECT_EQ(run_language_server_installer(shell("exit 2")),
            std::unexpected(std::string(
                "language-server installer exited with exit code: 2; check the network and package-manager setup")));

  // About 1.3 MB of numbers: only the last 16 KiB of the error stream count,
  // and the output stream is not looked at while errors were printed.
  std::string numbers;
  for (int i = 1; i <= 200'000; ++i) numbers += std::to_string(i) + "\n";
  const auto tail = numbers.substr(numbers.size() - 16'384);
  EXPECT_EQ(run_language_server_installer(shell("echo output; seq 1 200000 >&2; exit 1")),
            std::unexpected("language-server installer exited with exit code: 1: " + tail.substr(0, tail.size() - 1)));
}

TEST(InstallerRunner, AJobThatCannotBeMadeFailsTheStartWithTheSystemsText) {
  platform::ScopedJobStartFailure failure(EAGAIN);
  EXPECT_EQ(run_language_server_installer(shell("exit 0")),
            std::unexpected("language-server installer could not start: " + std::generic_category().message(EAGAIN)));
}

TEST(InstallerFailureText, CleansTheErrorStreamAndFallsBackToTheOutput) {
  struct Case {
    std::string status;
    std::string output;
    std::string errors;
    std::string text;
  };
  const std::string prefix = "language-server installer exited with ";
  const Case cases[] = {
      {"exit code: 1", "", "", prefix + "exit code: 1; check the network and package-manager setup"},
      {"timed out after 10 minutes", "", "",
       prefix + "timed out after 10 minutes; check the network and package-manager setup"},
      {"exit code: 1", "  \n", " \x01\n\t\n\x7f\r\n\xc2\x85",
       prefix + "exit code: 1; check the network and package-manager setup"},
      {"exit code: 1", " npm ERR! one\n\n npm ERR! two \n", "\n \x01 \n",
       prefix + "exit code: 1: npm ERR! one\nnpm ERR! two"},
      {"exit code: 3", "ignored", "a\x1b[31mb\r\n\n  c\td  \n", prefix + "exit code: 3: a[31mb\nc\td"},
      {"exit code: 3", "", "x\xc2\x85y\xc2\xa0z \xff", prefix + "exit code: 3: xy\xc2\xa0z \xef\xbf\xbd"},
  };
  for (const auto& [status, output, errors, text] : cases) {
    EXPECT_EQ(installer_failure_text(status, output, errors), text) << errors;
  }
}

}  // namespace
}  // namespace brindlemoor::lsp
