#include "files/search/session_registry.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::files {
namespace {

struct FakeSession {
  std::string workspace;
  bool finished = false;
  const std::string& workspace_id() const { return workspace; }
};

using Made = std::expected<std::shared_ptr<FakeSession>, std::string>;

class FakeRegistry : public SessionRegistry<FakeSession> {
 public:
  std::expected<void, std::string> add(const std::string& id, std::string workspace, bool finished = false) {
    return admit(
        id, 2, "full", [](const FakeSession& session) { return session.finished; },
        [&]() -> Made {
          return std::make_shared<FakeSession>(FakeSession{std::move(workspace), finished});
        });
  }
  std::expected<void, std::string> add_failing(const std::string& id) {
    return admit(
        id, 2, "full", [](const FakeSession&) { return false; },
        []() -> Made { return std::unexpected(std::string("could not start")); });
  }
  using SessionRegistry::take_all;
};

TEST(SessionRegistryTest, HoldsAtMostItsLimitAfterDroppingStaleSessions) {
  FakeRegistry registry;
  ASSERT_TRUE(registry.add("a", "w1", true));
  ASSERT_TRUE(registry.add("b", "w1"));
  // "a" is stale and makes room; "b" is not, so the third one is refused.
  ASSERT_TRUE(registry.add("c", "w2"));
  EXPECT_EQ(registry.find("a"), nullptr);
  EXPECT_EQ(registry.add("d", "w2").error(), "full");
  EXPECT_EQ(registry.size(), 2U);
}

TEST(SessionRegistryTest, AFailedStartRegistersNothing) {
  FakeRegistry registry;
  EXPECT_EQ(registry.add_failing("a").error(), "could not start");
  EXPECT_EQ(registry.size(), 0U);
}

TEST(SessionRegistryTest, OnlyTheOwningWorkspaceRemovesASession) {
  FakeRegistry registry;
  ASSERT_TRUE(registry.add("a", "w1"));
  ASSERT_TRUE(registry.add("b", "w1"));
  EXPECT_EQ(registry.remove_owned("a", "w2"), nullptr);
  EXPECT_NE(registry.remove_owned("a", "w1"), nullptr);
  EXPECT_EQ(registry.remove_owned("a", "w1"), nullptr);
  EXPECT_NE(registry.remove("b"), nullptr);
  EXPECT_EQ(registry.remove("b"), nullptr);
}

TEST(SessionRegistryTest, TakingAllEmptiesTheRegistry) {
  FakeRegistry registry;
  ASSERT_TRUE(registry.add("a", "w1"));
  ASSERT_TRUE(registry.add("b", "w2"));
  const auto taken = registry.take_all();
  EXPECT_EQ(taken.size(), 2U);
  EXPECT_EQ(registry.size(), 0U);
  EXPECT_EQ(registry.find("a"), nullptr);
}

}  // namespace
}  // namespace brindlemoor::files
