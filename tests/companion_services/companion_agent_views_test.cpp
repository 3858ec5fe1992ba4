#include "companion_services/companion_agent_views.hpp"

#include "support/json/stored_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::companion_services::agent_views_test {
namespace {

using nlohmann::json;
using personal_agents::AgentProfile;
using support::read_stored;

// The views as the phone receives them, made from stored JSON as it is read.
std::string cut_member_utf16(const json& object, std::string_view name, std::size_t max_units) {
  return cut_utf16(
      read_stored<std::optional<std::string>>(object.is_object() && object.contains(name) ? object[name] : json()),
      max_units);
}
json companion_agent_face(const json& source) {
  return support::write_record<json>(companion_services::companion_agent_face(read_stored<AgentProfile>(source)));
}
json companion_card_members_of(const json& source, const std::vector<json>& agents) {
  std::vector<AgentProfile> profiles;
  for (const auto& agent : agents) profiles.push_back(read_stored<AgentProfile>(agent));
  return json(support::write_records(
      companion_services::companion_card_members_of(read_stored<AgentProfile>(source), profiles)));
}
json companion_agent_card(const json& source, CompanionCardKind kind, bool working) {
  return support::write_record<json>(
      companion_services::companion_agent_card(read_stored<AgentProfile>(source), kind, working));
}
json companion_approval_view(std::string_view agent_id, std::string_view agent_name, const json& request) {
  return support::write_record<json>(companion_services::companion_approval_view(
      agent_id, agent_name, read_stored<personal_agents::ApprovalRequest>(request)));
}
json companion_message_view(const json& entry) {
  return support::write_record<json>(
      companion_services::companion_message_view(read_stored<personal_agents::TranscriptRow>(entry)));
}
struct ConversationView {
  json messages;
  bool truncated;
};
ConversationView companion_conversation(const json& entries) {
  auto conversation =
      companion_services::companion_conversation(read_stored<std::vector<personal_agents::TranscriptRow>>(entries));
  return {json(support::write_records(conversation.messages)), conversation.truncated};
}
void sort_companion_cards(std::vector<json>& cards) {
  std::vector<CompanionAgentCard> typed;
  for (const auto& card : cards)
    typed.push_back(
        companion_services::companion_agent_card(read_stored<AgentProfile>(card), CompanionCardKind::agent, false));
  companion_services::sort_companion_cards(typed);
  cards.clear();
  for (const auto& card : typed) cards.push_back(support::write_record<json>(card));
}

const std::string smile = "\xF0\x9F\x98\x80";  // outside the BMP: two UTF-16 units

TEST(CompanionAgentViews, TextsAreCutInUtf16UnitsWithoutSplittingACharacter) {
  const struct {
    json value;
    std::size_t units;
    std::string cut;
  } cases[] = {
      {"abcdef", 4, "abcd"},
      {"ab" + smile, 3, "ab"},
      {"ab" + smile, 4, "ab" + smile},
      {"\xC3\xA9\xC3\xA9", 1, "\xC3\xA9"},
      {5, 10, ""},
      {nullptr, 10, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_member_utf16(json{{"t", c.value}}, "t", c.units), c.cut) << c.value;
  EXPECT_EQ(cut_member_utf16(json::array(), "t", 10), "");
}

TEST(CompanionAgentViews, FacesKeepOnlyKnownValues) {
  const struct {
    json face;
    json expected;
  } cases[] = {
      {{{"color", "#ABCDEF"}, {"eyes", "dots"}, {"seed", "s"}, {"shape", "cloud"}},
       {{"color", "#ABCDEF"}, {"eyes", "dots"}, {"seed", "s"}, {"shape", "cloud"}}},
      {{{"color", "#abcdeg"}, {"eyes", "stars"}, {"shape", "circle"}},
       {{"color", ""}, {"eyes", "auto"}, {"seed", "id-1"}, {"shape", "auto"}}},
      {{{"color", "#abc"}, {"seed", 7}}, {{"color", ""}, {"eyes", "auto"}, {"seed", "id-1"}, {"shape", "auto"}}},
      {"red", {{"color", ""}, {"eyes", "auto"}, {"seed", "id-1"}, {"shape", "auto"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(companion_agent_face(json{{"id", "id-1"}, {"face", c.face}}), c.expected) << c.face;
}

TEST(CompanionAgentViews, CardsFillDefaultsAndCutTheirTexts) {
  const json agent = {{"id", "a1"},
                      {"name", std::string(100, 'n')},
                      {"title", "T"},
                      {"runtime", "claude"},
                      {"status", "waiting-input"},
                      {"preview", "p"},
                      {"updatedAt", "2026-01-01T00:00:00Z"},
                      {"face", {{"color", "#112233"}}}};
  const auto card = companion_agent_card(agent, CompanionCardKind::agent, false);
  EXPECT_EQ(card.dump(), json({{"color", "#112233"},
                               {"face", {{"color", "#112233"}, {"eyes", "auto"}, {"seed", "a1"}, {"shape", "auto"}}},
                               {"id", "a1"},
                               {"kind", "agent"},
                               {"members", json::array()},
                               {"name", std::string(80, 'n')},
                               {"preview", "p"},
                               {"runtime", "claude"},
                               {"status", "idle"},
                               {"title", "T"},
                               {"updatedAt", "2026-01-01T00:00:00Z"}})
                             .dump());
  const auto group = companion_agent_card(json{{"id", "g1"}, {"status", "error"}}, CompanionCardKind::group, false);
  EXPECT_EQ(group["color"], "#79e2bb");
  EXPECT_EQ(group["runtime"], nullptr);
  EXPECT_EQ(group["status"], "error");
  EXPECT_EQ(companion_agent_card(json{{"status", "idle"}}, CompanionCardKind::group, true)["status"], "working");
  EXPECT_EQ(companion_agent_card(json::object(), CompanionCardKind::agent, false)["id"], nullptr);
}

TEST(CompanionAgentViews, MembersAreTheFirstEightIdsThatNameAnAgent) {
  std::vector<json> agents;
  json ids = json::array();
  for (int i = 0; i < 10; ++i) {
    agents.push_back({{"id", "m" + std::to_string(i)}, {"name", "Member " + std::to_string(i)}});
    ids.push_back("m" + std::to_string(i));
  }
  ids[2] = "deleted";
  const auto members = companion_card_members_of(json{{"memberIds", ids}}, agents);
  ASSERT_EQ(members.size(), 7U);
  EXPECT_EQ(members[0], json({{"face", {{"color", ""}, {"eyes", "auto"}, {"seed", "m0"}, {"shape", "auto"}}},
                              {"id", "m0"},
                              {"name", "Member 0"}}));
  EXPECT_EQ(members[6]["id"], "m7");
  EXPECT_EQ(companion_card_members_of(json{{"memberIds", "m1"}}, agents), json::array());
}

TEST(CompanionAgentViews, AnApprovalIsAnswerableOnlyWhenNothingWasCut) {
  const auto request = [](std::size_t options, std::size_t name_units, std::size_t title_units) {
    json list = json::array();
    for (std::size_t i = 0; i < options; ++i)
      list.push_back(
          {{"optionId", "o" + std::to_string(i)}, {"name", std::string(name_units, 'n')}, {"kind", "allow"}});
    return json{{"id", "r1"}, {"title", std::string(title_units, 't')}, {"options", list}};
  };
  const struct {
    json request;
    bool can_respond;
    std::size_t options;
  } cases[] = {
      {request(16, 200, 4'000), true, 16},
      {request(17, 10, 10), false, 16},
      {request(2, 201, 10), false, 2},
      {request(2, 10, 4'001), false, 2},
      {json{{"id", "r1"}, {"title", "t"}}, false, 0},
  };
  for (const auto& c : cases) {
    const auto view = companion_approval_view("a1", "Agent", c.request);
    EXPECT_EQ(view["canRespond"], c.can_respond) << c.request.dump().substr(0, 80);
    EXPECT_EQ(view["options"].size(), c.options);
    EXPECT_EQ(view["agentId"], "a1");
    EXPECT_EQ(view["id"], "r1");
  }
  EXPECT_EQ(companion_approval_view("a1", "A", request(1, 300, 5000))["options"][0]["name"].get<std::string>().size(),
            200U);
}

TEST(CompanionAgentViews, ConversationsShowTheLastHundredEntries) {
  json entries = json::array();
  for (int i = 0; i < 250; ++i) entries.push_back({{"id", std::to_string(i)}, {"role", "user"}, {"text", "hi"}});
  const auto long_history = companion_conversation(entries);
  EXPECT_TRUE(long_history.truncated);
  ASSERT_EQ(long_history.messages.size(), 100U);
  EXPECT_EQ(long_history.messages[0]["id"], "150");
  EXPECT_EQ(long_history.messages[99]["id"], "249");

  json short_history = json::array({{{"role", "assistant"}, {"text", std::string(20'000, 'x')}}});
  const auto cut = companion_conversation(short_history);
  EXPECT_TRUE(cut.truncated);
  EXPECT_EQ(cut.messages[0]["text"].get<std::string>().size(), 16'000U);
  EXPECT_FALSE(companion_conversation(json::array({{{"text", "fine"}}})).truncated);
  EXPECT_TRUE(companion_conversation(json::array({{{"tool", {{"output", std::string(8'001, 'o')}}}}})).truncated);
}

TEST(CompanionAgentViews, MessagesKeepKnownRolesAndToolParts) {
  const auto view = companion_message_view(json{{"id", "m"},
                                                {"role", "system"},
                                                {"streaming", "yes"},
                                                {"tool", {{"status", "done"}, {"input", 3}, {"output", "out"}}}});
  EXPECT_EQ(view, json({{"authorName", ""},
                        {"createdAt", ""},
                        {"id", "m"},
                        {"role", "activity"},
                        {"streaming", false},
                        {"text", ""},
                        {"tool", {{"input", ""}, {"output", "out"}, {"status", "done"}}}}));
  for (const std::string role : {"user", "assistant", "error", "exchange"})
    EXPECT_EQ(companion_message_view(json{{"role", role}, {"streaming", true}})["role"], role);
  EXPECT_EQ(companion_message_view(json{{"streaming", true}})["streaming"], true);
  EXPECT_EQ(companion_message_view(json{{"tool", "x"}})["tool"], nullptr);
}

TEST(CompanionAgentViews, CardsSortNewestFirstAndKeepTheOrderOfEqualKeys) {
  std::vector<json> cards = {{{"id", "none"}},
                             {{"id", "a1"}, {"updatedAt", "2026-01-02"}},
                             {{"id", "a2"}, {"updatedAt", "2026-01-02T10"}},
                             {{"id", "a3"}, {"updatedAt", "2026-01-02"}},
                             {{"id", "g1"}, {"updatedAt", "2026-01-02"}}};
  sort_companion_cards(cards);
  std::vector<std::string> order;
  for (const auto& card : cards) order.push_back(card["id"]);
  EXPECT_EQ(order, (std::vector<std::string>{"a2", "a1", "a3", "g1", "none"}));
}

}  // namespace
}  // namespace brindlemoor::companion_services::agent_views_test
