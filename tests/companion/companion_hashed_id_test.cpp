#include "companion/views/companion_hashed_id.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::companion {
namespace {

TEST(CompanionHashedId, GivesTheSha256OfTheTextAndNothingForNothing) {
  EXPECT_EQ(companion_hashed_id(std::string("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(companion_hashed_id(std::string()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(companion_hashed_id(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace brindlemoor::companion
