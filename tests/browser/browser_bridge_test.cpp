#include "browser/bridge/browser_bridge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brindlemoor::browser {
namespace {

using nlohmann::json;

const std::string token(64, 'a');
const std::string preview_token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// FF D8 FF D9, the smallest JPEG the checks accept, and PNG's signature.
constexpr std::string_view jpeg_base64 = "/9j/2Q==";
constexpr std::string_view png_base64 = "iVBORw0KGgo=";

TEST(BrowserBridgeState, OnlyAPortAndLowerCaseTokensAreAccepted) {
  const auto state =
      read_broker_state_text(R"({"previewToken":")" + preview_token + R"(","port":4100,"token":")" + token + R"("})");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->port, 4100);
  EXPECT_EQ(state->token, token);
  EXPECT_EQ(state->preview_token, preview_token);

  const auto without_preview = read_broker_state_text(R"({"port":65535,"token":")" + token + R"("})");
  ASSERT_TRUE(without_preview);
  EXPECT_FALSE(without_preview->preview_token);

  std::string upper = token;
  upper[10] = 'A';
  const std::string refused[] = {
      R"({"port":0,"token":")" + token + R"("})",
      R"({"port":65536,"token":")" + token + R"("})",
      R"({"port":-1,"token":")" + token + R"("})",
      R"({"port":80.0,"token":")" + token + R"("})",
      R"({"port":"80","token":")" + token + R"("})",
      R"({"token":")" + token + R"("})",
      R"({"port":80})",
      R"({"port":80,"token":")" + upper + R"("})",
      R"({"port":80,"token":")" + token + R"(0"})",
      R"({"port":80,"token":")" + token + R"(","previewToken":null})",
      R"({"port":80,"token":")" + token + R"(","previewToken":"abc"})",
      R"({"port":80,"token":")" + token + R"(","pid":1})",
      R"({"port":80,"port":81,"token":")" + token + R"("})",
      R"([80])",
      R"({"port":80,"token":")" + token.substr(1),
  };
  for (const auto& text : refused) EXPECT_FALSE(read_broker_state_text(text)) << text;
}

TEST(BrowserBridgeRequest, CarriesTheArgumentsButNeverTheTarget) {
  struct Case {
    BrowserTool tool;
    std::string expected;
  };
  const Case cases[] = {
      {{"browser_open", {{"target", "preview"}}}, R"({"action":"open","root":"/r","session":"S"})"},
      {{"browser_open", {{"target", "http://localhost:3000/"}}},
       R"({"action":"open","root":"/r","session":"S","url":"http://localhost:3000/"})"},
      {{"browser_open_external", {{"target", "preview"}}}, R"({"action":"open_external","root":"/r","session":"S"})"},
      {{"browser_snapshot", {{"target", "current"}}}, R"({"action":"snapshot","root":"/r","session":"S"})"},
      {{"browser_move", {{"target", "current"}, {"y", 2.5}, {"x", 1}}},
       R"({"action":"move","root":"/r","session":"S","x":1,"y":2.5})"},
      {{"browser_resize", {{"width", 3840.0}, {"height", 600}}},
       R"({"action":"resize","height":600,"root":"/r","session":"S","width":3840.0})"},
      {{"browser_type", {{"text", "hi"}, {"selector", "#q"}}},
       R"({"action":"type","root":"/r","selector":"#q","session":"S","text":"hi"})"},
  };
  for (const auto& [tool, expected] : cases) EXPECT_EQ(build_bridge_request(tool, "/r", "S"), expected);

  const BrowserTool huge{"browser_type", {{"selector", "#q"}, {"text", std::string(1'048'576, 't')}}};
  EXPECT_EQ(build_bridge_request(huge, "/r", "S").error(), "Browser request is too large.");
}

TEST(BrowserBridgeReply, EachMemberIsCheckedInTurn) {
  const std::string invalid = "The browser bridge response was invalid.";
  const std::string rejected = "The browser bridge rejected the request.";
  const std::string too_large = "The browser bridge response was too large.";
  json many_entries = json::array();
  for (int i = 0; i < 201; ++i) many_entries.push_back(i);
  const std::pair<json, std::string> cases[] = {
      {json::object(), ""},
      {{{"message", std::string(65'536, 'm')}, {"title", std::string(8000, 't')}, {"url", std::string(8000, 'u')}}, ""},
      {{{"console", json::array({{{"text", "x"}}})}, {"snapshot", {{"a", 1}}}, {"imageBase64", jpeg_base64}}, ""},
      {json::array(), invalid},
      {{{"message", "m"}, {"extra", 1}}, invalid},
      {{{"error", "The browser action failed."}}, rejected},
      {{{"error", nullptr}, {"message", 5}}, rejected},
      // Unknown names are found before the broker's refusal.
      {{{"error", "x"}, {"status", 1}}, invalid},
      {{{"message", std::string(65'537, 'm')}}, invalid},
      {{{"message", nullptr}}, invalid},
      {{{"title", std::string(8001, 't')}}, invalid},
      {{{"url", 1}}, invalid},
      {{{"console", many_entries}}, invalid},
      {{{"console", {{"a", 1}}}}, invalid},
      {{{"console", json::array({std::string(1'048'576, 'c')})}}, invalid},
      {{{"snapshot", std::string(1'048'575, 's')}}, invalid},
      {{{"imageBase64", png_base64}}, invalid},
      {{{"imageBase64", "/9j/2Q"}}, invalid},
      {{{"imageBase64", "/w=="}}, invalid},
      {{{"imageBase64", 3}}, invalid},
      // Each member within its bound, the whole over 7 MiB.
      {{{"message", "m"},
        {"snapshot", std::string(1'048'000, 's')},
        {"imageBase64", "/9j/" + std::string(6'990'500 - 4 - 4, 'A') + "/9k="}},
       too_large},
  };
  for (const auto& [reply, expected] : cases) {
    const auto checked = check_bridge_reply(reply);
    EXPECT_EQ(checked ? "" : std::string(checked.error()), expected) << reply.dump().substr(0, 120);
  }
}

TEST(BrowserBridgeReply, SecretsAndTheRootAreRedactedAtEveryDepth) {
  json reply = {{"message", "root /work/tree, token " + token + token},
                {"url", "http://127.0.0.1:9/preview/s/" + preview_token + "/a"},
                {"snapshot", {{"/work/tree", json::array({"at /work/tree/x", 1, {{"k", preview_token}}})}}},
                {"console", json::array({"/work/treetop"})}};
  redact_bridge_secrets(reply, token, preview_token, "/work/tree");
  EXPECT_EQ(reply, json({{"message", "root [redacted], token [redacted][redacted]"},
                         {"url", "http://127.0.0.1:9/preview/s/[redacted]/a"},
                         {"snapshot", {{"/work/tree", json::array({"at [redacted]/x", 1, {{"k", "[redacted]"}}})}}},
                         {"console", json::array({"[redacted]top"})}}));

  // An empty text redacts nothing; replacements never overlap.
  json plain = {{"message", "aaaa"}};
  redact_bridge_secrets(plain, "aa", "", "");
  EXPECT_EQ(plain["message"], "[redacted][redacted]");
}

// The root as given (trailing separator and all) and the folder a link leads
// it to are one root: each form is redacted, the longer first.
TEST(BrowserBridgeReply, EveryFormOfTheRootIsRedacted) {
  struct Case {
    std::string_view root;
    std::string_view resolved;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"/work/tree/", "", "at /work/tree and /work/tree/x", "at [redacted] and [redacted]/x"},
      {"/work//tree", "", "at /work/tree/x", "at [redacted]/x"},
      {"/home/u/link/", "/srv/real/tree", "/home/u/link/a or /srv/real/tree/b", "[redacted]/a or [redacted]/b"},
      {"/srv/real/tree", "/srv/real/tree-2", "/srv/real/tree-2/a /srv/real/tree/b", "[redacted]/a [redacted]/b"},
      {"/work/tree", "/work/tree", "/work/tree", "[redacted]"},
  };
  for (const auto& [root, resolved, text, expected] : cases) {
    json reply = {{"message", text}};
    redact_bridge_secrets(reply, token, preview_token, root, resolved);
    EXPECT_EQ(reply["message"], expected) << root;
  }
}

}  // namespace
}  // namespace brindlemoor::browser
