#include "personal_agents/runtime/runtime_models.hpp"

#include <gtest/gtest.h>

#include <string>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::personal_agents::models_test {

using nlohmann::json;

json session_with(json available, json current = nullptr) {
  json models{{"availableModels", std::move(available)}};
  if (!current.is_null()) models["currentModelId"] = std::move(current);
  return {{"sessionId", "s"}, {"models", std::move(models)}};
}

json ids_of(const json& list) {
  auto ids = json::array();
  for (const auto& model : list["models"]) ids.push_back(model["id"]);
  return ids;
}

TEST(RuntimeModels, EntriesAreTrimmedDeduplicatedAndNamed) {
  const auto list =
      list_runtime_models(session_with(json::array({{{"modelId", " m1 "}, {"name", "First"}, {"description", "Fast"}},
                                                    {{"modelId", "m1"}, {"name", "Second"}},
                                                    {{"modelId", "m2"}},
                                                    {{"modelId", "m3"}, {"name", 5}, {"description", 5}},
                                                    {{"modelId", "   "}},
                                                    {{"modelId", 7}},
                                                    {{"modelId", "bad\x01"}},
                                                    {{"modelId", "ba\xC2\x9F" "d"}},
                                                    {{"modelId", "caf\xC3\xA9"}},
                                                    "not an object"}),
                                       "m2"));
  EXPECT_EQ(list, json::parse(R"({"currentModelId":"m2","models":[
      {"id":"m1","name":"First","description":"Fast"},
      {"id":"m2","name":"m2","description":""},
      {"id":"m3","name":"m3","description":""},
      {"id":"café","name":"café","description":""}]})"));
}

TEST(RuntimeModels, LimitsHoldInBytesForIdsAndInCharactersForTexts) {
  const std::string long_id(201, 'a');
  const std::string id_200(200, 'b');
  const std::string name(301, 'n');
  std::string description;
  for (int i = 0; i < 501; ++i) description += "\xC3\xA9";
  const auto list = list_runtime_models(session_with(
      json::array({{{"modelId", long_id}}, {{"modelId", id_200}, {"name", name}, {"description", description}}}),
      std::string(250, 'c')));
  ASSERT_EQ(ids_of(list), json::array({id_200}));
  EXPECT_EQ(list["models"][0]["name"], std::string(300, 'n'));
  EXPECT_EQ(list["models"][0]["description"], description.substr(0, 1000));
  EXPECT_EQ(list["currentModelId"], "");

  EXPECT_EQ(list_runtime_models(session_with(json::array(), " spaced "))["currentModelId"], " spaced ");
}

TEST(RuntimeModels, OnlyTheFirstThousandEntriesAreExamined) {
  auto available = json::array();
  for (int i = 0; i < 1'500; ++i) available.push_back({{"modelId", "m" + std::to_string(i)}});
  available[0]["modelId"] = "";
  const auto list = list_runtime_models(session_with(available));
  EXPECT_EQ(list["models"].size(), 999U);
  EXPECT_EQ(list["models"].back()["id"], "m999");
}

TEST(RuntimeModels, ReportsWithoutAModelStateGiveAnEmptyList) {
  const json empty{{"models", json::array()}, {"currentModelId", ""}};
  for (const json& result :
       {json(), json::object(), json{{"models", "x"}}, json{{"models", {{"availableModels", 1}}}}, json::array()}) {
    EXPECT_EQ(list_runtime_models(result), empty) << result;
  }
}

TEST(RuntimeModels, ASwitchIsNeededOnlyWhenTheAgentsModelIsNotTheCurrentOne) {
  struct Case {
    json agent;
    json result;
    bool needed;
  };
  const Case cases[] = {
      {{{"model", "m1"}}, session_with(json::array(), "m1"), false},
      {{{"model", "m1"}}, session_with(json::array(), "m2"), true},
      {{{"model", "m1"}}, session_with(json::array(), " m1"), true},
      {{{"model", "m1"}}, session_with(json::array()), true},
      {{{"model", "m1"}}, nullptr, true},
      {{{"model", ""}}, session_with(json::array(), "m2"), false},
      {json::object(), session_with(json::array(), "m2"), false},
      {{{"model", 3}}, session_with(json::array(), "m2"), false},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(model_change_needed(test.agent, test.result), test.needed) << test.agent << " " << test.result;
  }
}

}  // namespace brindlemoor::personal_agents::models_test
