#include "support/random/uuid.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::support {
namespace {

constexpr std::string_view canonical = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(UuidParse, AcceptsTheFourTextFormsInEitherCaseAndEmitsLowerCaseHyphenated) {
  const std::vector<std::string_view> accepted = {
      "0f8fad5b-d9cb-469f-a165-70867728950e",
      "0F8FAD5B-D9CB-469F-A165-70867728950E",
      "0f8fad5bd9cb469fa16570867728950e",
      "0F8FAD5BD9CB469FA16570867728950E",
      "{0f8fad5b-d9cb-469f-a165-70867728950e}",
      "{0F8FAD5B-d9cb-469F-a165-70867728950E}",
      "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e",
      "urn:uuid:0F8FAD5B-D9CB-469F-A165-70867728950E",
  };
  for (const auto text : accepted) {
    const auto id = parse_uuid(text);
    ASSERT_TRUE(id.has_value()) << text;
    EXPECT_EQ(to_string(*id), canonical) << text;
  }
}

TEST(UuidParse, RejectsEverythingElse) {
  const std::vector<std::string_view> rejected = {
      "",
      "0f8fad5b-d9cb-469f-a165-70867728950",    // 35 characters
      "0f8fad5b-d9cb-469f-a165-70867728950e0",  // 37 characters
      "0f8fad5bd9cb469fa16570867728950",        // 31 digits
      "0f8fad5b-d9cb4-69f-a165-70867728950e",   // hyphen moved
      "0f8fad5bd-9cb-469f-a165-70867728950e",
      "0f8fad5b-d9cb-469f-a165-70867728-950e",  // extra hyphen, 37
      "0f8fad5bxd9cbx469fxa165x70867728950e",
      " 0f8fad5b-d9cb-469f-a165-70867728950e",
      "0f8fad5b-d9cb-469f-a165-70867728950e ",
      "0f8fad5b-d9cb-469f-a165-70867728950g",
      "0f8fad5bd9cb469fa16570867728950+",
      "{0f8fad5bd9cb469fa16570867728950e}",  // braces need hyphens
      "{0f8fad5b-d9cb-469f-a165-70867728950e",
      "(0f8fad5b-d9cb-469f-a165-70867728950e)",
      "URN:UUID:0f8fad5b-d9cb-469f-a165-70867728950e",
      "urn:uuid:0f8fad5bd9cb469fa16570867728950e",
      "urn:uuid:{0f8fad5b-d9cb-469f-a165-70867728950e}",
      "urn:uuid 0f8fad5b-d9cb-469f-a165-70867728950e",
  };
  for (const auto text : rejected) {
    EXPECT_FALSE(parse_uuid(text).has_value()) << "'" << text << "'";
  }
}

TEST(UuidParse, ReportsVersionAndVariantOfWhatWasRead) {
  struct Case {
    std::string_view text;
    unsigned version;
    bool rfc4122_variant;
  };
  const std::vector<Case> cases = {
      {"00000000-0000-0000-0000-000000000000", 0, false},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", 1, true},
      {"0f8fad5b-d9cb-469f-a165-70867728950e", 4, true},
      {"0f8fad5b-d9cb-469f-c165-70867728950e", 4, false},  // Microsoft variant
      {"0f8fad5b-d9cb-469f-7165-70867728950e", 4, false},  // NCS variant
      {"0f8fad5b-d9cb-469f-bfff-70867728950e", 4, true},
  };
  for (const auto& c : cases) {
    const auto id = parse_uuid(c.text);
    ASSERT_TRUE(id.has_value()) << c.text;
    EXPECT_EQ(id->version(), c.version) << c.text;
    EXPECT_EQ(id->has_rfc4122_variant(), c.rfc4122_variant) << c.text;
  }
}

TEST(UuidV4, AVersion4IdPassesInEveryFormAndNoOtherUuidDoes) {
  const std::pair<std::string_view, bool> cases[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", true},
      {"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"0f8fad5bd9cb469fa16570867728950e", true},
      {"00000000-0000-0000-0000-000000000000", false},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", false},  // version 1
      {"0f8fad5b-d9cb-469f-c165-70867728950e", false},  // byte 8 is 0xC1
      {"0f8fad5b-d9cb-469f-7165-70867728950e", false},  // byte 8 below 0x80
      {"", false},
      {"0f8fad5bd-9cb-469f-a165-70867728950e", false},
      {" 0f8fad5b-d9cb-469f-a165-70867728950e ", false},
      {"URN:UUID:0f8fad5b-d9cb-469f-a165-70867728950e", false},
  };
  for (const auto& [text, passes] : cases) EXPECT_EQ(is_uuid_v4(text), passes) << "'" << text << "'";
}

TEST(UuidNew, GivesDistinctVersion4IdsThatRoundTripThroughText) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const Uuid id = new_uuid_v4();
    EXPECT_EQ(id.version(), 4U);
    EXPECT_TRUE(id.has_rfc4122_variant());

    const std::string text = to_string(id);
    ASSERT_EQ(text.size(), 36U);
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string_view("89ab").find(text[19]), std::string_view::npos) << text;
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef-"), std::string::npos) << text;
    EXPECT_EQ(parse_uuid(text), id);
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 200U);

  const auto text = new_uuid_text();
  const auto parsed = parse_uuid(text);
  ASSERT_TRUE(parsed.has_value()) << text;
  EXPECT_EQ(to_string(*parsed), text);
}

}  // namespace
}  // namespace brindlemoor::support
