#include "workspaces/records/record_ids.hpp"
#include "workspaces/records/workspace_id.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::workspaces {
namespace {

TEST(RecordIds, AcceptOnlyShortIdsWithoutSeparatorsOrControlCharacters) {
  struct Case {
    std::string id;
    bool valid;
  };
  const Case cases[] = {
      {std::string(256, 'a'), true},
      {std::string(257, 'a'), false},
      {"", false},
      {"a b.c", true},
      {"a/b", false},
      {"a\\b", false},
      {"a\tb", false},
      {"a\x7f", false},
      {"a\xc2\x85", false},
      {"caf\xc3\xa9", true},
      {"\xc2\xa0", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_record_id(c.id), c.valid) << c.id;

  EXPECT_TRUE(check_workspace_id(std::string(128, 'a')));
  EXPECT_TRUE(check_workspace_id("a/b"));
  EXPECT_EQ(check_workspace_id(std::string(129, 'a')).error(), "workspace id is invalid");
  EXPECT_EQ(check_workspace_id("").error(), "workspace id is invalid");
}

TEST(RecordIds, ReadSearchIdsInTheUsualUuidForms) {
  const std::string hyphenated = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  for (const std::string& id : {hyphenated, "{" + hyphenated + "}", "urn:uuid:" + hyphenated,
                                std::string("67E5504410B1426F9247BB680E5FE0C8")}) {
    EXPECT_TRUE(parse_workspace_search_id(id)) << id;
  }
  for (const std::string& id :
       {std::string("67e5504-410b1-426f-9247-bb680e5fe0c8"), std::string(65, '0'), std::string("not a uuid")}) {
    auto parsed = parse_workspace_search_id(id);
    ASSERT_FALSE(parsed) << id;
    EXPECT_EQ(parsed.error(), "workspace search id is invalid");
  }
}

TEST(WorkspaceId, IsTwentyHexDigitsOfTheCanonicalPathAsItIs) {
  // The first ten bytes of SHA-256("/home/a/Project").
  EXPECT_EQ(workspace_id_for_path("/home/a/Project"), "e23814d12e10603d248b");
  const auto lower = workspace_id_for_path("/home/a/project");
  EXPECT_EQ(lower.size(), 20u);
  EXPECT_EQ(lower.find_first_not_of("0123456789abcdef"), std::string::npos);
  // On this platform letter case makes a different folder, so a different workspace.
  EXPECT_NE(workspace_id_for_path("/home/a/Project"), lower);
  EXPECT_EQ(workspace_id_for_path("/home/a/project"), lower);
  // A byte that is not UTF-8 counts as U+FFFD.
  EXPECT_EQ(workspace_id_for_path("/a/\xff"), workspace_id_for_path("/a/\xef\xbf\xbd"));
}

}  // namespace
}  // namespace brindlemoor::workspaces
