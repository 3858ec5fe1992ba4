#include "personal_agents/runtime/runtime_channel.hpp"

#include "platform/process/pipe.hpp"
#include "support/threads/waitable_flag.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

// Everything the reader hands over for `output`, up to the disconnection.
std::vector<json> read_all(std::string_view output) {
  auto pipe = platform::make_pipe().value();
  auto queue = std::make_shared<RuntimeMessageQueue>(runtime_channel_capacity);
  RuntimeMessageChannel channel(queue);
  EXPECT_TRUE(start_runtime_stdout_reader(queue, std::move(pipe.read)));
  std::thread writer([&output, input = std::move(pipe.write)] { platform::write_to_pipe(input.get(), output); });
  std::vector<json> messages;
  for (;;) {
    auto received = channel.receive_for(std::chrono::seconds(30));
    if (received.disconnected) break;
    if (!received.message) {
      ADD_FAILURE() << "the reader neither sent nor disconnected";
      break;
    }
    messages.push_back(std::move(*received.message));
  }
  writer.join();
  return messages;
}

// A line of `bytes` bytes counting its line feed, holding one JSON string.
std::string line_of(std::size_t bytes) { return "\"" + std::string(bytes - 3, 'x') + "\"\n"; }

TEST(RuntimeChannel, EachLineIsOneMessageAndLinesThatAreNotOneValueAreSkipped) {
  EXPECT_EQ(read_all("{\"id\":1}\r\n\n{\"id\":2} {\"id\":3}\nnot json\n[1,2]\n  {\"id\":4}  \n{\"last\":true}"),
            (std::vector<json>{{{"id", 1}}, json::array({1, 2}), {{"id", 4}}, {{"last", true}}}));
}

TEST(RuntimeChannel, ALineOfOneMebibyteIsReadAndOneByteMoreEndsTheReader) {
  const auto at_limit = read_all(line_of(1'048'576) + "{\"after\":1}\n");
  ASSERT_EQ(at_limit.size(), 2U);
  EXPECT_EQ(at_limit[0].get_ref<const std::string&>().size(), 1'048'573U);

  EXPECT_EQ(read_all("{\"before\":1}\n" + line_of(1'048'577) + "{\"after\":1}\n"),
            (std::vector<json>{{{"before", 1}}, {{"transportError", "The runtime produced an oversized message."}}}));
}

TEST(RuntimeChannel, ARuntimeThatSaysNothingDisconnects) { EXPECT_TRUE(read_all("").empty()); }

TEST(RuntimeChannel, AWaitOnASilentRuntimeEndsWhenTheTurnIsStopped) {
  auto pipe = platform::make_pipe().value();
  auto queue = std::make_shared<RuntimeMessageQueue>(runtime_channel_capacity);
  RuntimeMessageChannel channel(queue);
  ASSERT_TRUE(start_runtime_stdout_reader(queue, std::move(pipe.read)));
  support::WaitableFlag cancel;
  // The runtime keeps its output open and says nothing: only the stop ends the hour.
  std::thread turn([&] {
    const auto received = channel.receive_until(std::chrono::steady_clock::now() + std::chrono::hours(1),
                                                cancel.raised());
    EXPECT_FALSE(received.message);
    EXPECT_FALSE(received.disconnected);
  });
  cancel.store(true);
  turn.join();
  pipe.write.reset();
}

TEST(RuntimeChannel, MessagesGoOutAsCompactLines) {
  auto pipe = platform::make_pipe().value();
  ASSERT_TRUE(send_runtime_message(pipe.write.get(), jsonrpc_request(1, "initialize", {{"protocolVersion", 1}})));
  char buffer[256] = {};
  const auto count = ::read(pipe.read.get(), buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(count)),
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"initialize\",\"params\":{\"protocolVersion\":1}}\n");
  pipe.read.reset();
  EXPECT_EQ(send_runtime_message(pipe.write.get(), json::object()),
            std::unexpected(std::string("The runtime connection closed.")));
}

}  // namespace
}  // namespace brindlemoor::personal_agents
