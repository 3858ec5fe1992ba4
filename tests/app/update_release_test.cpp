#include "app/update/update_release.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::app {
namespace {

TEST(UpdateRelease, VersionsOrderBySemanticVersionPrecedence) {
  struct Case {
    std::string a;
    std::string b;
    std::optional<int> order;
  };
  const Case cases[] = {
      {"0.2.4", "0.2.3", 1},
      {"0.10.0", "0.9.9", 1},
      {"0.2.3", "0.2.3", 0},
      {"1.0.0+build.5", "1.0.0", 0},
      {"0.2.3-beta.1", "0.2.3", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"01.0.0", "1.0.0", std::nullopt},
      {"1.0", "1.0.0", std::nullopt},
      {"v1.0.0", "1.0.0", std::nullopt},
      {"1.0.0-", "1.0.0", std::nullopt},
      {"1.0.0-01", "1.0.0", std::nullopt},
      {"1.0.0+", "1.0.0", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " " << c.b;
    if (c.order) {
      EXPECT_EQ(compare_versions(c.b, c.a), -*c.order) << c.a << " " << c.b;
    }
  }
}

TEST(UpdateRelease, PublicationTimesKeepTheirOwnOffset) {
  struct Case {
    std::string rfc3339;
    std::optional<std::string> shown;
  };
  const Case cases[] = {
      {"2024-05-01T09:30:00Z", "2024-05-01 9:30:00.0 +00:00:00"},
      {"2024-01-01T01:00:00+02:00", "2024-01-01 1:00:00.0 +02:00:00"},
      {"2024-05-01T23:59:59.123456789-05:30", "2024-05-01 23:59:59.123456789 -05:30:00"},
      {"2024-12-31T00:00:00.100+14:00", "2024-12-31 0:00:00.1 +14:00:00"},
      {"2024-05-01T12:00:00-00:00", "2024-05-01 12:00:00.0 +00:00:00"},
      {"2024-05-01 09:30", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(format_publication_time(c.rfc3339), c.shown) << c.rfc3339;
}

}  // namespace
}  // namespace brindlemoor::app
