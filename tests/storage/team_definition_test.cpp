#include "storage/tables/team_definition.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brindlemoor::storage {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// As a writer might give them: keys in no particular order.
ordered_json member(std::string id, int sort_order) {
  ordered_json out = ordered_json::object();
  out["sortOrder"] = sort_order;
  out["role"] = "worker";
  out["name"] = "Worker " + id;
  out["id"] = std::move(id);
  out["agent"] = "codex";
  return out;
}

ordered_json policy() {
  ordered_json out = ordered_json::object();
  out["maxWorkItems"] = 20;
  out["autoDispatchValidPlans"] = false;
  return out;
}

TEST(TeamDefinition, KeepsNullGithubAndMemberOrderWithSortedKeysInCompactText) {
  const ordered_json members = ordered_json::array({member("b", 1), member("a", 0)});
  const auto text = encode_json_for_storage(serialize_team_definition(nullptr, members, policy()));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"github":null,"members":[)"
                   R"({"agent":"codex","id":"b","name":"Worker b","role":"worker","sortOrder":1},)"
                   R"({"agent":"codex","id":"a","name":"Worker a","role":"worker","sortOrder":0}],)"
                   R"("policy":{"autoDispatchValidPlans":false,"maxWorkItems":20}})");

  ordered_json github = ordered_json::object();
  github["statusNames"] = {{"review", "In review"}, {"done", "Done"}};
  github["enabled"] = true;
  const auto linked = encode_json_for_storage(serialize_team_definition(github, members, policy()));
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->rfind(R"({"github":{"enabled":true,"statusNames":{"done":"Done","review":"In review"}},)", 0), 0U)
      << *linked;
  // The same team twice: the same bytes.
  EXPECT_EQ(encode_json_for_storage(serialize_team_definition(github, members, policy())).value(), *linked);
}

TEST(TeamDefinition, ATextThatIsNotUtf8IsDataInvalid) {
  const auto text = encode_json_for_storage(json{{"name", std::string("\xff\xfe")}});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind, StorageErrorKind::DataInvalid);
  EXPECT_FALSE(text.error().detail.empty());
}

}  // namespace
}  // namespace brindlemoor::storage
