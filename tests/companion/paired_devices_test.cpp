#include "companion/pairing/paired_devices.hpp"

#include "support/encoding/base64.hpp"
#include "support/encoding/sha256.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::companion {
namespace {

const std::string token32(32, 'a');

std::string fmt_two(int i) { return std::string(1, char('a' + i / 26)) + char('a' + i % 26); }

std::string record(std::string_view name, std::string_view token) {
  return nlohmann::ordered_json{{"name", name}, {"token", token}}.dump();
}

TEST(PairedDevices, SecretsAre32RandomBytesInUnpaddedBase64url) {
  const auto code = new_companion_secret();
  EXPECT_EQ(code.size(), 43U);
  EXPECT_NE(code, new_companion_secret());
  EXPECT_TRUE(parse_paired_device_record(code).has_value());
}

TEST(PairedDevices, DeviceIdIsTheTokensDigestAndPassesTheRecordRules) {
  const auto digest = support::sha256("token");
  const std::string expected =
      support::encode_base64url_unpadded(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  EXPECT_EQ(companion_device_id("token"), expected);
  EXPECT_EQ(expected.size(), 43U);
  EXPECT_TRUE(parse_paired_device_record(record("Pixel", expected)).has_value());
}

TEST(PairedDevices, RecordRules) {
  struct Case {
    std::string text;
    std::optional<std::string> name;  // none: does not parse
  };
  const Case cases[] = {
      {token32, "Previously paired phone"},
      {std::string(31, 'a'), std::nullopt},
      {std::string(128, '-'), "Previously paired phone"},
      {std::string(129, '_'), std::nullopt},
      {std::string(31, 'a') + "+", std::nullopt},
      {std::string(31, 'a') + "/", std::nullopt},
      {record("Pixel", token32), "Pixel"},
      {record("", token32), ""},
      {record(std::string(80, 'n'), token32), std::string(80, 'n')},
      {record(std::string(81, 'n'), token32), std::nullopt},
      {record("Pix\tel", token32), std::nullopt},
      // Stored before names lost their bidirectional controls: still read, without them.
      {record("Pix\u202Eel", token32), "Pixel"},
      {record("Pixel", std::string(31, 'a')), std::nullopt},
      {R"({"token":")" + token32 + R"(","name":"n","extra":1})", "n"},
      {R"({"token":")" + token32 + R"("})", std::nullopt},
      {R"({"token":")" + token32 + R"(","name":5})", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_paired_device_record(c.text);
    ASSERT_EQ(parsed.has_value(), c.name.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->name, *c.name) << c.text;
    }
  }
}

TEST(PairedDevices, ListRules) {
  const std::string other(40, 'b');
  const auto kept = normalize_paired_device_records({record("a", token32), record("a", token32), record("b", token32)});
  EXPECT_EQ(kept.value(), (std::vector<std::string>{record("a", token32), record("b", token32)}));

  std::vector<std::string> sixty_five;
  for (int i = 0; i < 65; ++i) sixty_five.push_back(token32 + std::to_string(i));
  EXPECT_EQ(normalize_paired_device_records(sixty_five).error(),
            "The saved companion credentials are invalid or too large.");
  sixty_five.pop_back();
  EXPECT_TRUE(normalize_paired_device_records(sixty_five).has_value());
  EXPECT_EQ(normalize_paired_device_records({token32, "x"}).error(),
            "The saved companion credentials are invalid or too large.");

  // 64 records of 128-character tokens and 80-character names outgrow the list's 20,480 bytes.
  std::vector<std::string> large;
  for (int i = 0; i < 64; ++i) large.push_back(record(std::string(80, '"'), std::string(126, 'a') + fmt_two(i)));
  EXPECT_EQ(normalize_paired_device_records(large).error(), "The saved companion credentials are too large.");
}

TEST(PairedDevices, SerialisedRecordsHoldTheKeptIdsWithTheirNames) {
  const std::string id_a = companion_device_id("token-a");
  const std::string id_b = companion_device_id("token-b");
  const auto records = serialize_paired_device_records({id_a, id_b}, {{id_a, "Pixel"}});
  ASSERT_EQ(records.size(), 2U);
  for (const auto& text : records) {
    const auto parsed = parse_paired_device_record(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(parsed->name, parsed->token == id_a ? "Pixel" : "Previously paired phone");
    EXPECT_EQ(text.find("token-"), std::string::npos);  // the clear token is never stored
  }
  EXPECT_EQ(records[0].substr(0, 8), R"({"name":)");
}

TEST(PairedDevices, BearerTokensAreMatchedThroughTheirDeviceIds) {
  const std::string token = new_companion_secret();
  const std::set<std::string> kept = {companion_device_id(token), companion_device_id(new_companion_secret())};
  EXPECT_EQ(find_paired_device(kept, token), companion_device_id(token));
  EXPECT_EQ(find_paired_device(kept, companion_device_id(token)), std::nullopt);  // the kept id is no credential
  EXPECT_EQ(find_paired_device(kept, token.substr(1)), std::nullopt);
}

}  // namespace
}  // namespace brindlemoor::companion
