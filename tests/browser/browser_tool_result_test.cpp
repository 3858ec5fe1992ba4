#include "browser/tool_server/browser_tool_result.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::browser {
namespace {

using nlohmann::json;

json text_result(std::string text) {
  return {{"content", json::array({{{"text", std::move(text)}, {"type", "text"}}})}, {"isError", false}};
}

TEST(BrowserToolResult, TheReplyBecomesOneTextWithItsPiecesApartByABlankLine) {
  const std::pair<json, std::string> cases[] = {
      {json::object(), "Browser action completed."},
      {{{"message", ""}}, "Browser action completed."},
      {{{"message", "Clicked."}}, "Clicked."},
      {{{"title", "T"}, {"url", "http://127.0.0.1:9/a"}}, "URL: http://127.0.0.1:9/a\n\nTitle: T"},
      {{{"message", "Opened."}, {"url", "u"}}, "Opened.\n\nURL: u"},
      {{{"message", ""}, {"title", "T"}}, "Title: T"},
      {{{"message", 5}, {"url", 6}, {"console", json::array()}}, "Browser action completed."},
      {{{"snapshot", {{"b", json::array()}, {"a", {{"x", 1}, {"e", json::object()}}}}}},
       "{\n  \"a\": {\n    \"e\": {},\n    \"x\": 1\n  },\n  \"b\": []\n}"},
      {{{"message", "Read."}, {"console", json::array({{{"level", "log"}, {"text", "hi there"}}, "two"})}},
       "Read.\n\nConsole:\n{\"level\":\"log\",\"text\":\"hi there\"}\n\"two\""},
      {{{"console", json::array({1})}, {"message", "m"}, {"snapshot", nullptr}, {"title", "t"}, {"url", "u"}},
       "m\n\nURL: u\n\nTitle: t\n\nnull\n\nConsole:\n1"},
  };
  for (const auto& [reply, text] : cases) {
    EXPECT_EQ(format_browser_tool_result(reply), text_result(text)) << reply.dump();
  }
}

TEST(BrowserToolResult, AnImageComesFirstUnchanged) {
  const json result = format_browser_tool_result({{"imageBase64", "/9j/2Q=="}, {"message", "Captured."}});
  EXPECT_EQ(result.dump(), R"({"content":[{"data":"/9j/2Q==","mimeType":"image/jpeg","type":"image"},)"
                           R"({"text":"Captured.","type":"text"}],"isError":false})");
}

}  // namespace
}  // namespace brindlemoor::browser
