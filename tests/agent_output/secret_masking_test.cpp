#include "agent_output/secret_masking.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
      // Secrets inside, beside and right after one another, each masked once.
      {"api_key=token=abc;sk-x", "api_key=[redacted];sk-[redacted]"},
      {"sk-a sk-b;ghp_c]xoxb-d", "sk-[redacted] sk-[redacted];ghp_[redacted]]xoxb-[redacted]"},
      {"[redacted]sk-a,secret=[redacted]x", "[redacted]sk-[redacted],secret=[redacted]x"},
      {R"(say "token=x"password=y)", R"(say "token=[redacted]"password=[redacted])"},
      {"ask-me sk-1 task-2", "ask-me sk-[redacted] task-2"},
      // A bearer credential under a secret's name, and a secret's name after the bearer word.
      {"token=Bearer abc next", "token=[redacted] next"},
      {"password=bearer", "password=[redacted]"},
      {"Bearer token=abc next", "Bearer [redacted] next"},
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
  for (const std::size_t length : {63, 64, 65}) {
    EXPECT_EQ(redact_object_entry(std::string(length - 6, 'N') + "-Token", 1), json("[redacted]")) << length;
    EXPECT_EQ(redact_object_entry(std::string(length - 6, 'N') + "-Count", 1), json(1)) << length;
  }
}

// The forms an agent prints in plain lines, in stream-JSON texts and in tool
// call inputs: the secret goes, the words around it stay.
TEST(SecretMasking, LinesMaskedAndLinesKept) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"key sk-ant-api03-AbC_dEf-123 done", "key sk-[redacted] done"},
      {"export OPENAI_API_KEY=sk-proj-XyZ123 && go", "export OPENAI_API_KEY=[redacted] && go"},
      {"Authorization: Bearer eyJhbGciOi.eyJzdWIi.sig end", "Authorization: Bearer [redacted] end"},
      {"token ghp_AbCdEf0123456789 here", "token ghp_[redacted] here"},
      {"AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG then", "AWS_SECRET_ACCESS_KEY=[redacted] then"},
      {"aws_secret_access_key = \"wJalr XUtn\" then", "aws_secret_access_key = \"[redacted]\" then"},
      {"curl -H 'Authorization: Bearer eyJx' -d api_key=abc123 https://h",
       "curl -H 'Authorization: Bearer [redacted]' -d api_key=[redacted] https://h"},
      {R"(config {"api_key": "abc 123", "model": "m"})", R"(config {"api_key": "[redacted]", "model": "m"})"},
      {R"({\"api_key\": \"abc\"} next)", R"({\"api_key\": \"[redacted]\"} next)"},
      {"db_password: hunter2 ok", "db_password: [redacted] ok"},
      {"-----BEGIN RSA PRIVATE KEY-----\nMIIEow\nAKCA\n-----END RSA PRIVATE KEY-----\nafter",
       "-----BEGIN RSA PRIVATE KEY-----[redacted]-----END RSA PRIVATE KEY-----\nafter"},
      {R"(pem "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\n-----END OPENSSH PRIVATE KEY-----\n" x)",
       R"(pem "-----BEGIN OPENSSH PRIVATE KEY-----[redacted]-----END OPENSSH PRIVATE KEY-----\n" x)"},
      {"-----BEGIN PRIVATE KEY-----\nMIIE cut off", "-----BEGIN PRIVATE KEY-----[redacted]"},
      // Well-known key prefixes, where what follows has the service's shape.
      {"export AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG",
       "export AWS_ACCESS_KEY_ID=AKIA[redacted] AWS_SECRET_ACCESS_KEY=[redacted]"},
      {R"({"AccessKeyId": "ASIAY34FZKBOKMUTVV7A", "Expiration": "soon"})",
       R"({"AccessKeyId": "ASIA[redacted]", "Expiration": "soon"})"},
      {"gho_16C7e42F292c6912E7710c838347Ae178B4a glpat-Xy12_ab34-cd56EF78gh90", "gho_[redacted] glpat-[redacted]"},
      {"key=AIzaSyDaGmWKa4JsXZ-HjGw7ISLn_3namBGewQe, npm_a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q7R8",
       "key=AIza[redacted], npm_[redacted]"},
      {"stripe sk_live_4eC39HqLyjWDarjtT1zdp7dc xoxp-1234-5678-abcdef", "stripe sk_live_[redacted] xoxp-[redacted]"},
      // Kept as they are.
      {"ASIAN markets, ASIA-PACIFIC, AKIAIOSFODNN7EXAMPLEX, xAKIAIOSFODNN7EXAMPLE",
       "ASIAN markets, ASIA-PACIFIC, AKIAIOSFODNN7EXAMPLEX, xAKIAIOSFODNN7EXAMPLE"},
      {"npm_config_cache=/tmp/npm hf_hub_download sk_live_", "npm_config_cache=/tmp/npm hf_hub_download sk_live_"},
      {"task-1 is a risk-free ask-me desk-top", "task-1 is a risk-free ask-me desk-top"},
      {"password: must be longer", "password: must be longer"},
      {"The token was refused; max_tokens=4096", "The token was refused; max_tokens=4096"},
      {R"({"input_tokens":12,"output_token": 5})", R"({"input_tokens":12,"output_token": 5})"},
      {"if (token == other) return a::token::b;", "if (token == other) return a::token::b;"},
      {"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----",
       "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----"},
      {"https://example.com/a?b=c", "https://example.com/a?b=c"},
      // Names of 64 bytes and more are read as the short ones are.
      {std::string(60, 'X') + "_TOKEN=abc ok", std::string(60, 'X') + "_TOKEN=[redacted] ok"},
      {std::string(64, 'x') + "_count=3 ok", std::string(64, 'x') + "_count=3 ok"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(mask_secrets_in_string(text), expected) << text;
    EXPECT_EQ(mask_secrets_in_string(expected), expected) << "masking twice: " << expected;
  }
}

// Markers, key prefixes and assigned names at the start and the end of a
// text, right after a word, inside one another and under names whose last
// letters sit among dots and dashes; each also after 1 to 17 spaces, so that
// it lies at every place of a block of the scan.
TEST(SecretMasking, FoundWhereverTheyLie) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"sk-", "sk-"},
      {"sk-a", "sk-[redacted]"},
      {"xsk-a", "xsk-a"},
      {".sk-a", ".sk-[redacted]"},
      {"xoxb-1", "xoxb-[redacted]"},
      {"pypi-", "pypi-"},
      {"hf_abcdefghijklmnopqrstuvwxyz0123", "hf_[redacted]"},
      {"hf_abcdefghijklmnopqrstuvwxyz012", "hf_abcdefghijklmnopqrstuvwxyz012"},
      {"AKIAIOSFODNN7EXAMPLE", "AKIA[redacted]"},
      {"_AKIAIOSFODNN7EXAMPLE", "_AKIAIOSFODNN7EXAMPLE"},
      {"a=AKIAIOSFODNN7EXAMPLE", "a=AKIA[redacted]"},
      {"rk_test_abcdefghijklmnop", "rk_test_[redacted]"},
      {"xrk_test_abcdefghijklmnop", "xrk_test_abcdefghijklmnop"},
      {"github_pat_x", "github_pat_[redacted]"},
      {"ghp_ghp_x", "ghp_[redacted]"},
      {"sk-sk-x", "sk-[redacted]"},
      {"access_token=x", "access_token=[redacted]"},
      {"Bearer Bearer x", "Bearer [redacted] x"},
      {"bearer sk-x", "bearer [redacted]"},
      {"token=sk-x", "token=[redacted]"},
      {"secret=", "secret="},
      {"TOKEN=", "TOKEN="},
      {"MY_PASS.WORD=x", "MY_PASS.WORD=[redacted]"},
      {"api-ke.y=v", "api-ke.y=[redacted]"},
      {"Token_=x", "Token_=[redacted]"},
      {"passwd=x", "passwd=[redacted]"},
      {"PASS_WORD_9=x", "PASS_WORD_9=x"},
      {"et=x", "et=x"},
      {"hunter=2", "hunter=2"},
      {"=x", "=x"},
      {":x", ":x"},
  };
  for (const auto& [text, expected] : cases) {
    for (std::size_t spaces = 0; spaces < 18; ++spaces) {
      const std::string before(spaces, ' ');
      EXPECT_EQ(mask_secrets_in_string(before + text), before + expected) << spaces << " spaces, " << text;
    }
  }
}

TEST(SecretMasking, StringsAtAnyDepthKeepKeysAndNumbers) {
  const json input = json::parse(
      R"({"input":{"command":"curl -H 'Authorization: Bearer eyJq'"},"list":["ghp_x1", 3],"max_tokens":4096})");
  const json expected = json::parse(
      R"({"input":{"command":"curl -H 'Authorization: Bearer [redacted]'"},"list":["ghp_[redacted]", 3],"max_tokens":4096})");
  EXPECT_EQ(mask_secrets_in_strings(input), expected);
}

// A terminal hands its output over in arbitrary slices.
TEST(SecretMasking, StreamSeesSecretsCutBetweenPieces) {
  SecretMaskingStream stream;
  std::string out;
  for (const std::string_view piece : {"start sk-ant-a", "pi03-XYZ end\n-----BEGIN EC PRI", "VATE KEY-----\nMHcC\n",
                                       "AQEE\n-----END EC PRIVATE KEY-----\n", "tail without break"}) {
    out += stream.take(piece);
  }
  EXPECT_TRUE(stream.holds_text());
  out += stream.flush();
  EXPECT_EQ(out,
            "start sk-[redacted] end\n-----BEGIN EC PRIVATE KEY-----[redacted][redacted]-----END EC PRIVATE "
            "KEY-----\ntail without break");
  EXPECT_FALSE(stream.holds_text());
}

// A quiet terminal gives its unfinished line out (flush) before the rest of
// it arrives: the rest is masked as part of the whole line, and what was
// given out is never given twice.
TEST(SecretMasking, StreamMasksTheRestOfALineGivenOutUnfinished) {
  struct Case {
    std::vector<std::string_view> pieces;  // a flush follows each but the last
    std::string expected;
  };
  const std::vector<Case> cases{
      {{"export OPENAI_API_KEY=", "hunter2 done\n"}, "export OPENAI_API_KEY=[redacted] done\n"},
      {{"login password", "=", "hunter2\nnext password=x\n"}, "login password=[redacted]\nnext password=[redacted]\n"},
      {{"token=abc", "def ok\n"}, "token=[redacted] ok\n"},
      {{"Bearer ", "eyJq", "rest\n"}, "Bearer [redacted]\n"},
      {{"plain ", "text\n", "db_password: ", "s3cret"}, "plain text\ndb_password: [redacted]"},
      // A count that turns out to be a value: the rest is still not shown.
      {{R"({"token": 5)", R"(abc"}\n)"}, R"({"token": 5[redacted]"}\n)"},
  };
  for (const auto& [pieces, expected] : cases) {
    SecretMaskingStream stream;
    std::string out;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
      out += stream.take(pieces[index]);
      if (index + 1 < pieces.size()) out += stream.flush();
    }
    out += stream.flush();
    EXPECT_EQ(out, expected) << pieces.front();
  }
}

}  // namespace
}  // namespace brindlemoor::agent_output
