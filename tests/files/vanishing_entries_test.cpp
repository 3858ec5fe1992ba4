#include "files/search/workspace_search.hpp"
#include "files/workspace/folder_entries.hpp"
#include "files/workspace/workspace_reading.hpp"
#include "fixtures/vanishing_entry.hpp"
#include "workspace_tree.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace brindlemoor::files {
namespace {

using testing::LookAt;
using testing::remove_entry_before;

class VanishingEntries : public WorkspaceTree {
 protected:
  std::vector<std::string> listed(std::string_view relative = "") {
    auto listing = list_workspace_directory(root(), relative);
    EXPECT_TRUE(listing.has_value()) << (listing ? "" : listing.error().code);
    std::vector<std::string> names;
    if (listing) {
      for (const auto& entry : *listing) names.push_back(entry.name);
    }
    return names;
  }
  std::vector<std::string> found(SearchMode mode, std::string_view query) {
    auto matches = search_workspace(root(), make_search_query(mode, query));
    EXPECT_TRUE(matches.has_value()) << (matches ? "" : matches.error().code);
    std::vector<std::string> paths;
    if (matches) {
      for (const auto& match : *matches) paths.push_back(match.relative_path);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }
};

TEST(SaveTemporaryNames, OnlyTheNamesASaveMakesAreRecognised) {
  EXPECT_TRUE(is_save_temporary_name(save_temporary_name()));
  EXPECT_NE(save_temporary_name(), save_temporary_name());
  const struct {
    std::string_view name;
    bool recognised;
  } cases[] = {
      {".brindlemoor-write-0f8fad5b-d9cb-469f-a165-70867728950e.tmp", true},
      {".brindlemoor-write-0F8FAD5B-D9CB-469F-A165-70867728950E.tmp", false},
      {".brindlemoor-write-0f8fad5bd9cb469fa16570867728950e.tmp", false},
      {".brindlemoor-write-0f8fad5b-d9cb-469f-a165-70867728950e.txt", false},
      {"brindlemoor-write-0f8fad5b-d9cb-469f-a165-70867728950e.tmp", false},
      {".brindlemoor-write-notes.tmp", false},
      {".brindlemoor-write-.tmp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_save_temporary_name(c.name), c.recognised) << c.name;
}

TEST_F(VanishingEntries, ASavesTemporaryFileIsNeitherListedNorFound) {
  file("notes.txt", "needle");
  file("src/" + save_temporary_name(), "needle");
  file(".brindlemoor-write-notes.tmp", "needle");
  EXPECT_EQ(listed(), (std::vector<std::string>{"src", ".brindlemoor-write-notes.tmp", "notes.txt"}));
  EXPECT_TRUE(listed("src").empty());
  EXPECT_EQ(found(SearchMode::content, "needle"),
            (std::vector<std::string>{".brindlemoor-write-notes.tmp", "notes.txt"}));
  EXPECT_EQ(found(SearchMode::files, ""), (std::vector<std::string>{".brindlemoor-write-notes.tmp", "notes.txt"}));
}

TEST_F(VanishingEntries, AnEntryRemovedAfterTheListingNamedItIsLeftOut) {
  file("kept.txt");
  file("gone.txt");
  std::filesystem::create_directories(folder() / "empty");
  struct Case {
    const char* name;
    std::vector<std::string> listed;
  };
  const Case cases[] = {{"gone.txt", {"empty", "kept.txt"}}, {"empty", {"kept.txt"}}};
  for (const auto& c : cases) {
    remove_entry_before(LookAt::stat, c.name);
    EXPECT_EQ(listed(), c.listed) << c.name;
    EXPECT_TRUE(testing::entry_was_removed()) << c.name;
  }
}

TEST_F(VanishingEntries, AFileRemovedBeforeTheSearchReadsItMatchesNothing) {
  file("kept.txt", "needle");
  file("deep/gone.txt", "needle");
  remove_entry_before(LookAt::open, "gone.txt");
  EXPECT_EQ(found(SearchMode::content, "needle"), std::vector<std::string>{"kept.txt"});
  EXPECT_TRUE(testing::entry_was_removed());
}

TEST_F(VanishingEntries, AFolderThatIsItselfMissingIsStillNotFound) {
  const auto workspace = root();
  std::filesystem::create_directories(folder() / "old");
  remove_entry_before(LookAt::open, "old");
  auto listing = list_workspace_directory(workspace, "old");
  ASSERT_FALSE(listing.has_value());
  EXPECT_EQ(listing.error(), file_errors::not_found);
}

}  // namespace
}  // namespace brindlemoor::files
