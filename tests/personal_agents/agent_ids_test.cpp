#include "personal_agents/records/agent_ids.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

constexpr std::string_view canonical_id = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(AgentIds, EveryTextFormOfAVersionFourIdNormalisesToOneText) {
  for (const std::string_view form :
       {"0f8fad5b-d9cb-469f-a165-70867728950e", "0F8FAD5B-D9CB-469F-A165-70867728950E",
        "{0f8fad5b-d9cb-469f-a165-70867728950e}", "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e",
        "0f8fad5bd9cb469fa16570867728950e"}) {
    EXPECT_EQ(normalize_agent_id(form), canonical_id) << form;
  }
}

TEST(AgentIds, OtherVersionsAndTextsAreInvalid) {
  for (const std::string_view text :
       {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", "", "not an id", " 0f8fad5b-d9cb-469f-a165-70867728950e", "../etc"}) {
    EXPECT_EQ(normalize_agent_id(text), std::unexpected(std::string("The agent identifier is invalid."))) << text;
  }
  EXPECT_FALSE(agent_folder_path("/data", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
}

TEST(AgentIds, FoldersAreNamedByTheNormalisedId) {
  EXPECT_EQ(agent_folder_path("/data", "{0F8FAD5B-D9CB-469F-A165-70867728950E}"),
            std::filesystem::path("/data/agents") / canonical_id);
  EXPECT_EQ(group_folder_path("/data", canonical_id), std::filesystem::path("/data/agent-groups") / canonical_id);
}

TEST(AgentIds, MemberIdsAreNormalisedSortedAndUnique) {
  const json members = json::array({"f47ac10b-58cc-4372-a567-0e02b2c3d479", "{0F8FAD5B-D9CB-469F-A165-70867728950E}",
                                    "0f8fad5b-d9cb-469f-a165-70867728950e"});
  EXPECT_EQ(normalize_member_ids(members),
            (std::vector<std::string>{std::string(canonical_id), "f47ac10b-58cc-4372-a567-0e02b2c3d479"}));
  EXPECT_FALSE(normalize_member_ids(json::array({canonical_id, 7})));
}

TEST(AgentIds, AGivenIdIsKeptUncheckedAndAMissingOneIsNew) {
  EXPECT_EQ(id_or_new_uuid(std::string("not-a-uuid")), "not-a-uuid");
  const auto made = id_or_new_uuid(std::nullopt);
  EXPECT_EQ(normalize_agent_id(made), made);
}

TEST(BoundedJsonString, CountsBytesAfterTrimmingWhiteSpace) {
  const std::string refused = "Enter a valid message (up to 32000 characters).";
  struct Case {
    json request;
    std::optional<std::string> expected;
  };
  const std::string at_limit(32'000, 'a');
  std::string past_limit_in_bytes;
  for (int i = 0; i < 16'001; ++i) past_limit_in_bytes += "é";
  const Case cases[] = {
      {{{"message", " \u3000\t "}}, std::nullopt},
      {{{"message", 5}}, std::nullopt},
      {json::array(), std::nullopt},
      {{{"message", std::string("a\0b", 3)}}, std::nullopt},
      {{{"message", "\u00a0" + at_limit + "\n"}}, at_limit},
      {{{"message", past_limit_in_bytes}}, std::nullopt},
  };
  for (const auto& test : cases) {
    const auto read = read_bounded_json_string(test.request, "message", 32'000);
    if (test.expected) {
      EXPECT_EQ(read, *test.expected);
    } else {
      EXPECT_EQ(read, std::unexpected(refused)) << test.request.dump().substr(0, 40);
    }
  }
}

}  // namespace
}  // namespace brindlemoor::personal_agents
