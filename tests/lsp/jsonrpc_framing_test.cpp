#include "lsp/sessions/jsonrpc_framing.hpp"

#include "lsp/lsp_test_support.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::lsp {
namespace {

using nlohmann::json;

using testing::frame;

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

TEST(JsonRpcSending, NotificationQueueFailuresAreNamed) {
  EXPECT_EQ(send_lsp_notification(nullptr, "x", nullptr),
            std::unexpected(std::string("language server is unavailable")));
  LspWriterQueue queue(1);
  ASSERT_TRUE(send_lsp_notification(&queue, "x", nullptr));
  EXPECT_EQ(send_lsp_notification(&queue, "x", nullptr),
            std::unexpected(std::string("language server write queue is unavailable: sending on a full channel")));
  queue.close_sending();
  EXPECT_EQ(send_lsp_notification(&queue, "x", nullptr),
            std::unexpected(std::string("language server write queue is unavailable: sending on a closed channel")));
}

}  // namespace
}  // namespace brindlemoor::lsp
