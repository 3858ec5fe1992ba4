#include "events/payload_redaction.hpp"

#include <gtest/gtest.h>

#include "agent_output/credential_keys.hpp"

namespace brindlemoor::events {
namespace {

using nlohmann::json;

TEST(PayloadRedaction, NormalisesKeys) {
  EXPECT_EQ(agent_output::normalize_payload_key("API-Key"), "apikey");
  EXPECT_EQ(agent_output::normalize_payload_key("input_tokens"), "inputtokens");
  EXPECT_EQ(agent_output::normalize_payload_key("x.\u00E9 Y9"), "xy9");
}

TEST(PayloadRedaction, RedactsByKeyOnly) {
  const json input = json::parse(R"({
    "Authorization": "Bearer abc",
    "headers": {"access_token": "t", "accept": "json"},
    "client_secret": {"a": 1},
    "input_tokens": 12, "cache_read_input_tokens": 3,
    "max_tokens": 4096, "cache_creation_input_tokens": 5, "output_tokens": "12",
    "tokenizer": "x", "password_hint": null,
    "list": [{"apiKey": "k"}, "sk-plain-text"],
    "text": "token=abc"
  })");
  const json expected = json::parse(R"({
    "Authorization": "[redacted]",
    "headers": {"access_token": "[redacted]", "accept": "json"},
    "client_secret": "[redacted]",
    "input_tokens": 12, "cache_read_input_tokens": 3,
    "max_tokens": "[redacted]", "cache_creation_input_tokens": "[redacted]", "output_tokens": "[redacted]",
    "tokenizer": "[redacted]", "password_hint": "[redacted]",
    "list": [{"apiKey": "[redacted]"}, "sk-plain-text"],
    "text": "token=abc"
  })");
  EXPECT_EQ(redact_json_value(input), expected);
  EXPECT_EQ(redact_json_value(json("secret")), json("secret"));
}

// Credentials under keys that merely contain a credential word are masked too.
TEST(PayloadRedaction, MasksEveryCredentialKey) {
  for (const char* key :
       {"x-api-key", "proxy_authorization", "cookie", "set-cookie", "private_key", "aws_access_key_id", "credentials",
        "auth", "ssecret", "ppassword", "apapikey", "a_rather_long_name_of_a_client_secret", "SECRET", "Pass-Word",
        "a_member_name_that_runs_well_past_sixty_four_bytes_before_its_client_secret"}) {
    EXPECT_EQ(redact_json_value(json{{key, "v"}}), (json{{key, "[redacted]"}})) << key;
  }
  for (const char* key :
       {"author", "authority", "cook", "accept", "secre", "accesske", "a_rather_long_name_of_a_client_secre",
        "pass_wor", "a_member_name_that_runs_well_past_sixty_four_bytes_before_its_client_secre"}) {
    EXPECT_EQ(redact_json_value(json{{key, "v"}}), (json{{key, "v"}})) << key;
  }
}

}  // namespace
}  // namespace brindlemoor::events
