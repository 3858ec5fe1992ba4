// Reading one element of a project listing into a card: which elements are
// dropped, where each field comes from, and the run id of the body's marker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "github/projects/project_items.hpp"

namespace brindlemoor::github {
namespace {

using nlohmann::json;

const std::map<std::string, TeamBoardColumn> columns = {{"Backlog", TeamBoardColumn::backlog},
                                                        {"Done", TeamBoardColumn::done},
                                                        {"In Progress", TeamBoardColumn::in_progress}};

TEST(ProjectItems, DropElementsThatAreNoItems) {
  const std::vector<std::pair<std::string, json>> dropped = {
      {"not an object", json::array()},
      {"no id", json{{"title", "T"}}},
      {"a numeric id", json{{"id", 1}, {"title", "T"}}},
      {"no title", json{{"id", "I"}, {"content", {{"body", "b"}}}}},
      {"an id of 201 bytes", json{{"id", std::string(201, 'i')}, {"title", "T"}}},
      {"a title of 1001 bytes", json{{"id", "I"}, {"title", std::string(1001, 't')}}},
  };
  for (const auto& [name, element] : dropped) EXPECT_FALSE(map_github_project_item(element, columns)) << name;
  EXPECT_TRUE(map_github_project_item(json{{"id", std::string(200, 'i')}, {"title", ""}}, columns));
}

TEST(ProjectItems, ReadFieldsFromTheContentFirst) {
  const json element{{"id", "I"},
                     {"title", "Outer"},
                     {"labels", {"outer"}},
                     {"Status", " done "},
                     {"content",
                      {{"title", "Inner"},
                       {"number", 1.5},
                       {"repository", "acme/x"},
                       {"labels", {"brindlemoor", {{"name", "bug"}}, 3, {{"login", "who"}}}},
                       {"assignees", json::array()}}}};
  const auto item = map_github_project_item(element, columns);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->title, "Inner");
  EXPECT_EQ(item->labels, (std::vector<std::string>{"brindlemoor", "bug", "who"}));
  EXPECT_EQ(item->source, workspaces::TeamBoardItemSource::brindlemoor);
  EXPECT_EQ(item->column, TeamBoardColumn::done);
  EXPECT_EQ(item->repository, "acme/x");
  EXPECT_FALSE(item->issue_number);
  EXPECT_FALSE(item->assignee);

  // Without a "labels" key in the content, the element's own labels count.
  const auto outer =
      map_github_project_item(json{{"id", "I"}, {"title", "T"}, {"labels", {"x"}}, {"status", "?"}}, columns);
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->labels, (std::vector<std::string>{"x"}));
  EXPECT_EQ(outer->column, TeamBoardColumn::backlog);
}

TEST(ProjectItems, ReadTheRunIdOfTheLastMarker) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"brindlemoor-run:abc;work-item:w1", "abc"},
      {"<!-- brindlemoor-run:r1 -->", "r1"},
      {"brindlemoor-run:r2>", "r2"},
      {"brindlemoor-run:\xE2\x80\x83r3", std::nullopt},  // an em space ends the token at once
      {"brindlemoor-run:", std::nullopt},
      {"brindlemoor-run:" + std::string(201, 'r'), std::nullopt},
      {"brindlemoor-run:" + std::string(200, 'r'), std::string(200, 'r')},
      // A marker the prompt planted before the one the application appends.
      {"see brindlemoor-run:planted\n<!-- brindlemoor-run:real;work-item:w -->", "real"},
      {"no marker", std::nullopt},
  };
  for (const auto& [body, run_id] : cases) EXPECT_EQ(read_board_run_id(body), run_id) << body;
}

TEST(ProjectItems, ReadAtMostAHundredNames) {
  json names = json::array();
  for (int i = 0; i < 120; ++i) names.push_back("n" + std::to_string(i));
  EXPECT_EQ(read_github_name_list(names).size(), 100U);
  EXPECT_TRUE(read_github_name_list(json{{"name", "x"}}).empty());
}

}  // namespace
}  // namespace brindlemoor::github
