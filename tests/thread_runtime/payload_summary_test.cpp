#include "thread_runtime/events/thread_event_recording.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brindlemoor::thread_runtime {
namespace {

using nlohmann::json;

struct SummaryCase {
  const char* what;
  json payload;
  json summary;
};

TEST(PayloadSummary, KeepsOnlyBoundedCopiesOfTheKnownMembersOfTheItem) {
  const std::string long_name(3'000, 'n');
  const json mixed_item = {
      {"type", "mcpToolCall"},
      {"status", "completed"},
      {"exitCode", 2},
      {"durationMs", 1.5},
      {"outputBytes", nullptr},
      {"readOnlyHint", {{"not", "a scalar"}}},
      {"server", "s"},
      {"tool", long_name},
      {"pluginId", 5},
      {"arguments", {{"big", std::string(20'000, 'x')}}},
      {"argumentsTruncated", false},
      {"error", {{"message", "e"}}},
      {"errorTruncated", true},
      {"unlisted", "dropped"},
      {"result",
       {{"isError", "yes"},
        {"contentTruncated", false},
        {"structuredContent", {{"k", 1}}},
        {"content",
         json::array({{{"type", "text"}, {"text", "hello"}},
                      7,
                      {{"type", "image"}, {"data", "abcd"}, {"mimeType", "image/png"}, {"dataBytes", 99}},
                      json::object(),
                      {{"uri", "u"}, {"other", 1}}})}}},
      {"command", json::array({"ls", 3, "-l"})},
      {"cwd", "/w"},
      {"changes",
       json::array({{{"kind", "add"}, {"path", "p"}, {"additions", 3}, {"extra", 1}}, "x", {{"movePath", 4}}})}};
  const json mixed_summary = {
      {"truncated", true},
      {"item",
       {{"type", "mcpToolCall"},
        {"status", "completed"},
        {"exitCode", 2},
        {"durationMs", 1.5},
        {"outputBytes", nullptr},
        {"server", "s"},
        {"tool", long_name.substr(0, 2'048)},
        {"argumentsTruncated", true},
        {"error", {{"message", "e"}}},
        {"result",
         {{"contentTruncated", true},
          {"structuredContent", {{"k", 1}}},
          {"content", json::array({{{"type", "text"}, {"text", "hello"}},
                                   {{"type", "image"}, {"mimeType", "image/png"}, {"dataBytes", 4}, {"dataTruncated", true}},
                                   {{"uri", "u"}}})}}},
        {"command", json::array({"ls", "-l"})},
        {"cwd", "/w"},
        {"changes", json::array({{{"kind", "add"}, {"path", "p"}, {"additions", 3}}, json::object()})}}}};

  const SummaryCase cases[] = {
      {"known members copied when of their kind, others left", {{"item", mixed_item}, {"other", 1}}, mixed_summary},
      {"the text budget is shared by the entries",
       {{"item",
         {{"result",
           {{"content", json::array({{{"text", std::string(65'000, 'a')}}, {{"text", std::string(1'000, 'b')}}})}}}}}},
       {{"truncated", true},
        {"item",
         {{"result",
           {{"content", json::array({{{"text", std::string(65'000, 'a')}},
                                     {{"text", std::string(536, 'b')}, {"textTruncated", true}}})},
            {"contentTruncated", true}}}}}}},
      {"a null result stays null, an uncut list is not marked",
       {{"item", {{"result", nullptr}, {"changes", json::array()}}}},
       {{"truncated", true}, {"item", {{"result", nullptr}, {"changes", json::array()}}}}},
      {"a result of another kind is left out",
       {{"item", {{"result", "text"}, {"command", 3}}}},
       {{"truncated", true}, {"item", json::object()}}},
      {"no item object", {{"item", "text"}}, {{"truncated", true}}},
      {"not an object", json::array({1}), {{"truncated", true}}},
  };
  for (const auto& c : cases) EXPECT_EQ(summarize_thread_payload(c.payload), c.summary) << c.what;
}

}  // namespace
}  // namespace brindlemoor::thread_runtime
