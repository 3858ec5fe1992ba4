#include "app/startup/set_up_outcome.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace brindlemoor::app {
namespace {

using SetUpBody = std::function<std::expected<void, std::string>()>;

// Whatever way the set-up ends, its outcome says so: a step that throws is
// a failure named by what it threw, never a set-up that went well.
TEST(SetUpOutcome, ASetUpThatThrowsFailsLikeOneThatReportsAFailure) {
  const struct {
    const char* name;
    SetUpBody set_up;
    std::expected<void, std::string> outcome;
  } cases[] = {
      {"succeeds", [] { return std::expected<void, std::string>(); }, {}},
      {"fails", [] { return std::expected<void, std::string>(std::unexpect, "no tray"); }, std::unexpected("no tray")},
      {"throws", []() -> std::expected<void, std::string> { throw std::runtime_error("no thread"); },
       std::unexpected("a step threw: no thread")},
      {"runs out of memory", []() -> std::expected<void, std::string> { throw std::bad_alloc(); },
       std::unexpected("a step threw: std::bad_alloc")},
      {"throws no exception", []() -> std::expected<void, std::string> { throw 7; },
       std::unexpected("a step threw an exception of an unknown kind")},
  };
  for (const auto& each : cases) EXPECT_EQ(set_up_outcome(each.set_up), each.outcome) << each.name;
}

}  // namespace
}  // namespace brindlemoor::app
