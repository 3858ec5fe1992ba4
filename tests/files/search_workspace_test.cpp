#include "files/search/workspace_search.hpp"

#include "workspace_tree.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace brindlemoor::files {
namespace {

class WorkspaceSearch : public WorkspaceTree {
 protected:
  std::vector<WorkspaceSearchMatch> search(SearchMode mode, std::string_view query) {
    auto matches = search_workspace(root(), make_search_query(mode, query));
    EXPECT_TRUE(matches.has_value());
    return matches ? *matches : std::vector<WorkspaceSearchMatch>{};
  }
  static std::vector<std::string> paths(const std::vector<WorkspaceSearchMatch>& matches) {
    std::vector<std::string> out;
    for (const auto& match : matches) out.push_back(match.relative_path);
    return out;
  }
};

TEST_F(WorkspaceSearch, MentionsListFoldersFirstThenByScore) {
  file("src/main.rs");
  std::filesystem::create_directories(folder() / "domain");
  EXPECT_EQ(paths(search(SearchMode::mentions, "main")), (std::vector<std::string>{"domain/", "src/main.rs"}));
}

TEST_F(WorkspaceSearch, ContentFindsTheFirstLineAndItsColumn) {
  file("Fixes.txt", "nothing here\n");
  file("notes.md", "one\ntwo\n  // Fix: later  \nfix again\n");
  file("crlf.txt", "alpha\r\nsome fix\r\n");
  file("wide.txt",
       "\xC4\xB0"
       "fix\n");  // lower-casing makes the first character three bytes
  auto matches = search(SearchMode::content, "fix");
  std::sort(matches.begin(), matches.end(),
            [](const auto& a, const auto& b) { return a.relative_path < b.relative_path; });
  ASSERT_EQ(matches.size(), 4u);
  EXPECT_EQ(matches[0], (WorkspaceSearchMatch{std::nullopt, std::nullopt, "Fixes.txt", std::nullopt, "Fixes.txt"}));
  EXPECT_EQ(matches[1], (WorkspaceSearchMatch{6, 2, "crlf.txt", "some fix", "crlf.txt"}));
  EXPECT_EQ(matches[2], (WorkspaceSearchMatch{6, 3, "notes.md", "// Fix: later", "notes.md"}));
  EXPECT_EQ(matches[3], (WorkspaceSearchMatch{4, 1, "wide.txt",
                                              "\xC4\xB0"
                                              "fix",
                                              "wide.txt"}));
}

TEST_F(WorkspaceSearch, ContentPreviewIsCutToCharacters) {
  std::string line = "fix";
  for (int i = 0; i < 300; ++i) line += "\xC3\xA9";  // two bytes each
  file("long.txt", line);
  const auto matches = search(SearchMode::content, "fix");
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].preview->size(), 3u + 2u * 237u);
}

TEST_F(WorkspaceSearch, ContentJudgesLargeBinaryAndImageFilesByName) {
  file("exact.txt", std::string(1048576 - 3, 'a') + "fix");
  file("over.txt", std::string(1048577 - 3, 'a') + "fix");
  std::string zero_early(9000, 'b');
  zero_early[7999] = '\0';
  file("early.txt", zero_early + "fix");
  std::string zero_late(9000, 'b');
  zero_late[8000] = '\0';
  file("late.txt", zero_late + "fix");
  file("fix.png", "fix inside");
  file("pic.png", "fix inside");
  auto found = paths(search(SearchMode::content, "fix"));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"exact.txt", "fix.png", "late.txt"}));
}

TEST_F(WorkspaceSearch, NeverEntersSkippedFoldersOrLinks) {
  file("node_modules/pkg/index.js", "needle");
  file(".git/config", "needle");
  file("src/app.js", "needle");
  file("build.rs", "needle");
  link("linked.js", folder() / "src" / "app.js");
  link("linked_dir", folder() / "src");
  EXPECT_EQ(paths(search(SearchMode::content, "needle")), (std::vector<std::string>{"build.rs", "src/app.js"}));
  // Mentions still offer the skipped folder itself.
  EXPECT_EQ(paths(search(SearchMode::mentions, "node_modules")), (std::vector<std::string>{"node_modules/"}));
  const auto listed = paths(search(SearchMode::files, ""));
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const auto& p) { return p.starts_with("linked"); }), 0);
}

TEST_F(WorkspaceSearch, WalksBreadthFirst) {
  file("a/b/deep.txt", "needle");
  file("z.txt", "needle");
  file("a/mid.txt", "needle");
  EXPECT_EQ(paths(search(SearchMode::content, "needle")),
            (std::vector<std::string>{"z.txt", "a/mid.txt", "a/b/deep.txt"}));
}

TEST_F(WorkspaceSearch, ListAllOrdersNaturallyAndKeepsAHundred) {
  for (int i = 1; i <= 150; ++i) file("f" + std::to_string(i) + ".txt");
  const auto listed = paths(search(SearchMode::files, ""));
  ASSERT_EQ(listed.size(), 100u);
  EXPECT_EQ(listed.front(), "f1.txt");
  EXPECT_EQ(listed[1], "f2.txt");
  EXPECT_EQ(listed.back(), "f100.txt");
}

TEST_F(WorkspaceSearch, FilesModeKeepsTheBestHundredScores) {
  for (int i = 0; i < 100; ++i) file("deep/folder/x" + std::to_string(i) + "_report.txt");
  for (int i = 0; i < 50; ++i) file("report" + std::to_string(i) + ".txt");
  const auto found = search(SearchMode::files, "report");
  ASSERT_EQ(found.size(), 100u);
  // The 50 names that start with the query come first; the cut drops 50 of the rest.
  EXPECT_EQ(std::count_if(found.begin(), found.end(), [](const auto& m) { return m.name.starts_with("report"); }), 50);
  EXPECT_TRUE(found.front().name.starts_with("report"));
}

TEST_F(WorkspaceSearch, ContentStopsAtAHundredMatches) {
  for (int i = 0; i < 150; ++i) file("m" + std::to_string(i) + ".txt", "needle");
  std::size_t delivered = 0;
  auto end = walk_workspace(root(), make_search_query(SearchMode::content, "needle"),
                            {{}, [&delivered](WorkspaceSearchMatch&&) { return ++delivered > 0; }});
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, WalkEnd::limited);
  EXPECT_EQ(delivered, 100u);
}

TEST_F(WorkspaceSearch, APipeInTheTreeNeverBlocks) {
  file("before.txt", "needle");
  ASSERT_EQ(::mkfifo((folder() / "needle.pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((folder() / "quiet.pipe").c_str(), 0600), 0);
  auto found = paths(search(SearchMode::content, "needle"));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"before.txt", "needle.pipe"}));
}

TEST(SearchQueryRules, LengthsByMode) {
  const std::string longest(200, 'q');
  const std::string too_long(201, 'q');
  struct Case {
    SearchMode mode;
    std::string query;
    bool searchable;
  };
  const Case cases[] = {
      {SearchMode::files, "", true},     {SearchMode::mentions, "", false},    {SearchMode::content, "", false},
      {SearchMode::files, "a", true},    {SearchMode::mentions, "a", true},    {SearchMode::content, "a", false},
      {SearchMode::content, "ab", true}, {SearchMode::content, longest, true}, {SearchMode::files, too_long, false},
  };
  for (const auto& c : cases) EXPECT_EQ(query_is_searchable(c.mode, c.query), c.searchable) << c.query.size();
  EXPECT_EQ(search_mode_from(std::nullopt), SearchMode::content);
  EXPECT_EQ(search_mode_from("mentions"), SearchMode::mentions);
  EXPECT_EQ(search_mode_from("Files"), std::nullopt);
}

}  // namespace
}  // namespace brindlemoor::files
