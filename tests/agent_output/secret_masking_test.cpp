#include "agent_output/secret_masking.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::agent_output {
namespace {

using nlohmann::json;

TEST(SecretMasking, MasksSensitiveKeysAndMarkedValues) {
  const json input = {
      {"apiKey", 5}, {"author", "me"}, {"cmd", "curl -H 'Authorization: Bearer abc' 'u?access_token=q&y=1' sk-live1"}};
  const json expected = {
      {"apiKey", "[redacted]"},
      {"author", "[redacted]"},
      {"cmd", "curl -H 'Authorization: Bearer [redacted]' 'u?access_token=[redacted]' sk-[redacted]"}};
  EXPECT_EQ(redact_secrets_in_text(input), expected);
}

TEST(SecretMasking, MarkerCases) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ends with Bearer ", "ends with Bearer "},
      {"BEARER x", "BEARER x"},
      {"u?password=p&q=/x y", "u?password=[redacted] y"},
      {"mytoken=abc;rest", "mytoken=[redacted];rest"},
      {"ghp_abc github_pat_def xoxb-1-2", "ghp_[redacted] github_pat_[redacted] xoxb-[redacted]"},
      {"secret=a\u3000b", "secret=[redacted]\u3000b"},
      {"token=[redacted]x", "token=[redacted]x"},
      {"token=", "token="},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(mask_secrets_in_string(text), expected) << text;
}

TEST(SecretMasking, KeysAtAnyDepth) {
  const json input = json::parse(R"({"a":[{"x-api-key":"k","Cookie":{"v":1},"note":"secret=s"}],"n":null,"b":true})");
  const json expected = json::parse(
      R"({"a":[{"x-api-key":"[redacted]","Cookie":"[redacted]","note":"secret=[redacted]"}],"n":null,"b":true})");
  EXPECT_EQ(redact_secrets_in_text(input), expected);
  EXPECT_EQ(redact_object_entry("private_key", json::array()), json("[redacted]"));
  EXPECT_EQ(redact_object_entry("path", "api_key=1"), json("api_key=[redacted]"));
}

}  // namespace
}  // namespace brindlemoor::agent_output
