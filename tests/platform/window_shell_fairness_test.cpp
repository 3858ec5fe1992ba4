// A local process that opens more connections than the host has places, and
// sends nothing on them, does not lock the front end out.

#include "fixtures/raw_http.hpp"
#include "shell_test_support.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace brindlemoor::platform::shell_testing {
namespace {

using namespace std::chrono_literals;

bool answer_with_name(InvocationRequest&& request) {
  request.answer(true, nlohmann::json(request.command).dump());
  return true;
}

TEST(WindowShellFairness, CommandsWithTheTokenAreAnsweredWhileIdleConnectionsFillEveryPlace) {
  RunningShell shell(answer_with_name, {}, [](WindowShellOptions& options) {
    options.limits.max_connections = 8;
    // Only places given up can let the command in.
    options.limits.head_timeout = 10min;
  });
  std::vector<std::unique_ptr<testing::HeldConnection>> idle;
  for (int i = 0; i < 12; ++i) idle.push_back(std::make_unique<testing::HeldConnection>(shell.host().port()));
  auto client = shell.client();
  for (const char* command : {"first", "second"}) {
    auto response = client->Post(std::string("/ipc/") + command, "{}", "application/json");
    ASSERT_TRUE(response) << command;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, nlohmann::json(command).dump());
  }
}

// Keep-alive connections that showed the token and then sit idle, more of
// them than there are places, keep no later client out.
TEST(WindowShellFairness, CommandsAreAnsweredWhileMoreIdleTokenHoldersThanPlacesAreHeld) {
  RunningShell shell(answer_with_name, {}, [](WindowShellOptions& options) {
    options.limits.max_connections = 8;
    options.limits.head_timeout = 10min;
  });
  const std::string port = std::to_string(shell.host().port());
  const std::string request = "POST /ipc/held HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                              "\r\nAuthorization: Bearer " + test_token + "\r\nContent-Length: 2\r\n\r\n{}";
  std::vector<std::unique_ptr<testing::HeldConnection>> holders;
  for (int i = 0; i < 12; ++i) {
    holders.push_back(std::make_unique<testing::HeldConnection>(shell.host().port(), request));
    ASSERT_TRUE(holders.back()->read_until("\"held\"")) << i;
  }
  auto response = shell.client()->Post("/ipc/later", "{}", "application/json");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, nlohmann::json("later").dump());
}

}  // namespace
}  // namespace brindlemoor::platform::shell_testing
