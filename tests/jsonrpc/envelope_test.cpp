#include "jsonrpc/envelope.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brindlemoor::jsonrpc {
namespace {

using nlohmann::json;

TEST(Envelope, EachKindIsWrittenWithSortedMembersAndParamsOnlyWhenGiven) {
  struct Case {
    json message;
    std::string text;
  };
  const std::vector<Case> cases = {
      {request_envelope(7, "initialize", json{{"b", 1}, {"a", 2}}),
       R"({"id":7,"jsonrpc":"2.0","method":"initialize","params":{"a":2,"b":1}})"},
      {request_envelope(1, "ping", std::nullopt), R"({"id":1,"jsonrpc":"2.0","method":"ping"})"},
      {notification_envelope("shutdown", json(nullptr)), R"({"jsonrpc":"2.0","method":"shutdown","params":null})"},
      {notification_envelope("exit", std::nullopt), R"({"jsonrpc":"2.0","method":"exit"})"},
      {result_envelope("a", json::array()), R"({"id":"a","jsonrpc":"2.0","result":[]})"},
      {error_envelope(nullptr, {parse_error, "Parse error", nullptr}),
       R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
      {error_envelope(3, {-32000, "busy", json{{"retry", true}}}),
       R"({"error":{"code":-32000,"data":{"retry":true},"message":"busy"},"id":3,"jsonrpc":"2.0"})"},
  };
  for (const auto& [message, text] : cases) EXPECT_EQ(message.dump(), text);
}

}  // namespace
}  // namespace brindlemoor::jsonrpc
