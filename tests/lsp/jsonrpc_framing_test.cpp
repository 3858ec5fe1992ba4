#include "lsp/jsonrpc_framing.hpp"

#include "lsp/lsp_test_support.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::lsp {
namespace {

using nlohmann::json;

using testing::frame;

TEST(LspFrameReader, TwoFramesInOneReadGiveTwoMessagesInOrder) {
  LspFrameReader reader;
  auto messages = reader.feed(frame(R"({"id":1})") + "Content-Type: application/vscode-jsonrpc\r\n" +
                              frame(R"({"id":2})"));
  ASSERT_TRUE(messages);
  EXPECT_EQ(*messages, (std::vector<json>{{{"id", 1}}, {{"id", 2}}}));
}

TEST(LspFrameReader, AFrameSplitOverThreeReadsGivesOneMessageAfterTheThird) {
  const auto bytes = frame(R"({"jsonrpc":"2.0","method":"initialized"})");
  LspFrameReader reader;
  EXPECT_EQ(reader.feed(bytes.substr(0, 10)), std::vector<json>{});
  EXPECT_EQ(reader.feed(bytes.substr(10, 15)), std::vector<json>{});
  auto messages = reader.feed(bytes.substr(25));
  ASSERT_TRUE(messages);
  ASSERT_EQ(messages->size(), 1U);
  EXPECT_EQ((*messages)[0]["method"], "initialized");
  // The buffer is empty again: the next frame stands alone.
  EXPECT_EQ(reader.feed(frame("[]"))->size(), 1U);
}

TEST(LspFrameReader, ContentLengthIsReadStrictly) {
  struct Case {
    std::string header;
    std::optional<std::string> error;
  };
  const std::string invalid = "language server frame has invalid Content-Length";
  const std::vector<Case> cases{
      {"Content-Length: +12", std::nullopt},
      {"Content-Length:12  ", std::nullopt},
      {"Content-Type: x\r\nContent-Length: 12\r\nContent-Length: 99", std::nullopt},
      {"content-length: 12", invalid},
      {"Content-Length: -12", invalid},
      {"Content-Length: +", invalid},
      {"Content-Length: ", invalid},
      {"Content-Length: 1 2", invalid},
      {"Content-Length: 0x0C", invalid},
      {"Content-Length: 99999999999999999999999", invalid},
      {"Content-Length: 12\xFF", "language server headers are not UTF-8"},
  };
  for (const auto& [header, error] : cases) {
    LspFrameReader reader;
    auto messages = reader.feed(header + "\r\n\r\n" + R"({"id":12345})");
    if (error) {
      ASSERT_FALSE(messages) << header;
      EXPECT_EQ(messages.error(), *error) << header;
    } else {
      ASSERT_TRUE(messages) << header;
      EXPECT_EQ(messages->size(), 1U) << header;
    }
  }
}

TEST(LspFrameReader, OversizedAndInvalidBodiesEndTheStream) {
  LspFrameReader too_long;
  EXPECT_EQ(too_long.feed("Content-Length: 2097153\r\n\r\n"),
            std::unexpected(std::string("language server message exceeds the 2MiB limit")));
  LspFrameReader at_limit;
  EXPECT_EQ(at_limit.feed("Content-Length: 2097152\r\n\r\n{"), std::vector<json>{});

  for (const std::string body : {"", "{", "\"\xC3\"", "1 2"}) {
    LspFrameReader reader;
    EXPECT_EQ(reader.feed(frame(body)), std::unexpected(std::string("language server message is invalid JSON")))
        << body;
  }
  // A fault drops the messages parsed before it in the same read.
  LspFrameReader mixed;
  EXPECT_FALSE(mixed.feed(frame("{}") + frame("{")));

  // Never more than a message and one read held.
  LspFrameReader held;
  EXPECT_FALSE(held.feed(std::string(2'097'152 + 16'385, 'x')));
}

TEST(JsonRpcEncoding, EnvelopeMembersAreSortedAndTheIdOnlyOnRequests) {
  EXPECT_EQ(encode_jsonrpc_message(7, "initialize", {{"b", 1}, {"a", 2}}),
            frame(R"({"id":7,"jsonrpc":"2.0","method":"initialize","params":{"a":2,"b":1}})"));
  EXPECT_EQ(encode_jsonrpc_message(std::nullopt, "shutdown", nullptr),
            frame(R"({"jsonrpc":"2.0","method":"shutdown","params":null})"));
  EXPECT_EQ(encode_jsonrpc_message(std::nullopt, "x", "\xFF"),
            std::unexpected(std::string("language server request could not be encoded")));
}

TEST(JsonRpcEncoding, BodiesUpToTwoMebibytesAreQueuedAndLargerOnesNever) {
  const std::size_t envelope = std::string_view(R"({"jsonrpc":"2.0","method":"m","params":""})").size();
  LspWriterQueue queue(4);
  const std::string exact(2'097'152 - envelope, 'x');
  ASSERT_TRUE(send_lsp_notification(&queue, "m", exact));
  const auto queued = queue.try_pop();
  ASSERT_TRUE(queued);
  EXPECT_TRUE(queued->starts_with("Content-Length: 2097152\r\n\r\n"));

  EXPECT_EQ(send_lsp_notification(&queue, "m", exact + "x"),
            std::unexpected(std::string("language server request exceeds the 2MiB limit")));
  EXPECT_FALSE(queue.try_pop());
}

TEST(JsonRpcSending, RequestIdsAreUsedUpAndQueueFailuresNamed) {
  LspWriterQueue queue(2);
  std::uint64_t next_id = 1;
  EXPECT_EQ(send_lsp_request(&queue, next_id, "initialize", json::object()), 1U);
  EXPECT_EQ(send_lsp_request(&queue, next_id, "x", json::object()), 2U);
  EXPECT_EQ(send_lsp_request(&queue, next_id, "x", json::object()),
            std::unexpected(std::string("language server write queue is unavailable: sending on a full channel")));
  EXPECT_EQ(send_lsp_request(nullptr, next_id, "x", json::object()),
            std::unexpected(std::string("language server is unavailable")));
  EXPECT_EQ(next_id, 5U);
  EXPECT_EQ(send_lsp_notification(nullptr, "x", nullptr),
            std::unexpected(std::string("language server is unavailable")));

  queue.close_sending();
  EXPECT_EQ(send_lsp_notification(&queue, "x", nullptr),
            std::unexpected(std::string("language server write queue is unavailable: sending on a closed channel")));

  std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
  LspWriterQueue open(4);
  EXPECT_EQ(send_lsp_request(&open, last, "x", nullptr), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(last, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace brindlemoor::lsp
