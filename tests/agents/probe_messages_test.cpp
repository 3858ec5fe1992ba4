#include "agents/models/probe_messages.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <sys/eventfd.h>

#include "platform/process/pipe.hpp"

namespace brindlemoor::agents {
namespace {

using nlohmann::json;

// Feeds `bytes` to the reader through a pipe and collects what it queues.
std::vector<json> read_messages(const std::string& bytes, bool framed) {
  auto pipe = platform::make_pipe();
  platform::UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
  ProbeQueue queue(probe_queue_capacity);
  std::thread writer([&] {
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const auto written = ::write(pipe->write.get(), rest.data(), rest.size());
      if (written <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    pipe->write.reset();
  });
  std::vector<json> values;
  std::thread reader([&] { read_probe_messages(pipe->read.get(), wake.get(), queue, framed); });
  while (true) {
    auto waited = queue.pop_until(std::chrono::steady_clock::now() + std::chrono::minutes(2));
    if (!waited.item) break;
    values.push_back(std::move(*waited.item));
  }
  writer.join();
  reader.join();
  return values;
}

TEST(ProbeMessagesTest, ReadsLinesAndDropsTextThatIsNotJson) {
  EXPECT_EQ(read_messages("{\"a\":1}\nnot json\n\n[2]\r\n{\"last\":true}", false),
            (std::vector<json>{{{"a", 1}}, json::array({2}), {{"last", true}}}));
}

TEST(ProbeMessagesTest, ReadsContentLengthFramesWithHeadersInAnyCase) {
  const std::string framed =
      "Content-Length: 7\r\n\r\n{\"a\":1}"
      "content-length: +7\r\nX-Other: 1\r\n\r\n{\"b\":2}"
      "CONTENT-LENGTH: x\r\nContent-Length: 3\r\n\n[3]";
  EXPECT_EQ(read_messages(framed, true), (std::vector<json>{{{"a", 1}}, {{"b", 2}}, json::array({3})}));
}

TEST(ProbeMessagesTest, EndsAtAHeaderBlockWithoutAUsableLength) {
  for (const std::string bad : {"Content-Length: 0\r\n\r\n", "Content-Length: 5\r\nContent-Length: -1\r\n\r\n[1]  ",
                                "X: 1\r\n\r\n[1]", "Content-Length: 4194305\r\n\r\n"}) {
    EXPECT_EQ(read_messages("Content-Length: 3\r\n\r\n[0]" + bad + "Content-Length: 3\r\n\r\n[9]", true),
              (std::vector<json>{json::array({0})}))
        << bad;
  }
  EXPECT_EQ(read_messages(std::string(9000, 'X') + ": 1\r\n\r\n[1]", true), std::vector<json>{});
}

TEST(ProbeMessagesTest, FramesMessagesAsTheProgramReadsThem) {
  EXPECT_EQ(frame_probe_message(json{{"id", 1}}, false), "{\"id\":1}\n");
  EXPECT_EQ(frame_probe_message(json{{"id", 1}}, true), "Content-Length: 8\r\n\r\n{\"id\":1}");
}

}  // namespace
}  // namespace brindlemoor::agents
