#include "agents/models/model_ids.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace brindlemoor::agents {
namespace {

using nlohmann::json;
using Models = std::vector<std::string>;

TEST(ModelIdsTest, ValidIdentifiersAreShortTrimmedWordsWithoutControls) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"gpt-5", true},          {" m3 ", true},      {std::string(200, 'a'), true}, {std::string(201, 'a'), false},
      {"", false},              {"   ", false},      {"a b", false},                {"a\tb", false},
      {"a\u00a0b", false},      {"a\u3000b", false}, {"a\x7f", false},              {"a\u0085b", false},
      {"a\u0090b", false},      {"claude[1m]", true}, {"anthropic/sonnet", true}};
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_model_id(text), valid) << text;
}

TEST(ModelIdsTest, CollectsTrimmedDistinctEntriesInOrderOfAppearance) {
  EXPECT_EQ(collect_model_entries(Models{"b", " a ", "bad id", "a", "b", "c"}), (Models{"b", "a", "c"}));
  Models many;
  for (int i = 0; i < 5000; ++i) many.push_back("m" + std::to_string(i));
  const auto kept = collect_model_entries(many);
  ASSERT_EQ(kept.size(), max_model_entries);
  EXPECT_EQ(kept.back(), "m4095");
}

TEST(ModelIdsTest, ReadsModelListsSkippingHiddenAndIncompleteEntries) {
  const auto list = json::parse(R"([
    {"model": "m1"}, {"model": "m2", "hidden": true}, {"model": "m3", "hidden": "yes"},
    {"model": 5}, "m4", {"model": " m1 "}, {"model": "m5", "hidden": false}])");
  EXPECT_EQ(parse_model_list_response(list, "model", false), (Models{"m1", "m3", "m5"}));
  EXPECT_EQ(parse_model_list_response(json::object(), "model", false), Models{});
  const auto with_providers = json::parse(R"([{"id": "a", "provider": "p"}, {"id": "b"}, {"id": "c", "provider": 1}])");
  EXPECT_EQ(parse_model_list_response(with_providers, "id", true), (Models{"p/a"}));
}

TEST(ModelIdsTest, ReadsClaudeControlModels) {
  const auto models = json::parse(R"([
    {"value": "default", "resolvedModel": "claude-opus"},
    {"value": "opus[1m]", "resolvedModel": "claude-opus-1m"},
    {"value": "sonnet", "resolvedModel": "claude-sonnet-4"},
    {"value": "haiku"},
    {"value": "secret", "hidden": true},
    {"value": 3}])");
  EXPECT_EQ(parse_control_response_models(models), (Models{"opus[1m]", "claude-sonnet-4", "haiku"}));
  EXPECT_EQ(parse_control_response_models(json("x")), Models{});
}

}  // namespace
}  // namespace brindlemoor::agents
