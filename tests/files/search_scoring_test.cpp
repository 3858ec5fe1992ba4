#include "files/search/search_scoring.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace brindlemoor::files {
namespace {

TEST(SearchScoring, RanksPathsByHowTheQueryMatches) {
  struct Case {
    std::string path;
    std::string query;
    std::optional<std::uint64_t> score;
  };
  const Case cases[] = {
      {"src/main.rs", "main.rs", 0},
      {"src/main.rs", "main", 13},
      {"src/main.rs", "ain", 36},
      {"src/main.rs", "src/ma", 60},
      {"src/main.rs", "S R C", 60},  // spaces go, case folds
      {"src/main.rs", "smr", 107},
      {"src/main.rs", "xyz", std::nullopt},
      {"src/main.rs", "   ", std::nullopt},
      {"src/components/Button.tsx", "btn", 118},
      {"src\\main.rs", "main.rs", 0},                    // a backslash separates too
      {"a/averyveryverylongfilenamehere.txt", "a", 30},  // 10 + at most 20
      {"docs/ÄRGER.md", "ärger.md", 0},                  // full Unicode lower-casing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(score_search_match(c.path, c.query), c.score) << c.path << " / " << c.query;
  }
}

TEST(SearchScoring, LowerCasesBeyondAscii) {
  EXPECT_EQ(lower_case_text("ÄÖÜ ABC"), "äöü abc");
  // U+0130 lower-cases to two characters, so byte offsets after it move.
  EXPECT_EQ(lower_case_text("\xC4\xB0x"), "i\xCC\x87x");
}

TEST(SearchScoring, KnowsImagesByTheirExtension) {
  const std::pair<std::string, bool> cases[] = {
      {"a/logo.PNG", true}, {"x.webp", true}, {"x.jpeg", true},   {"x.svg", true}, {"x.txt", false},
      {".png", false},      {"png", false},   {"a.png/b", false}, {"..png", true}, {"x.", false},
  };
  for (const auto& [path, image] : cases) EXPECT_EQ(is_image_path(path), image) << path;
}

}  // namespace
}  // namespace brindlemoor::files
