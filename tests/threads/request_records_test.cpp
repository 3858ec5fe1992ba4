#include "threads/store/request_records.hpp"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace brindlemoor::threads {
namespace {

using nlohmann::json;

template <class R>
std::string failure_of(const json& value) {
  auto read = record_reader(support::Tag<R>{}).read(value);
  return read ? std::string("<read>") : read.error().text;
}

TEST(ThreadRequestRecords, RefuseUndeclaredKeys) {
  EXPECT_EQ(failure_of<StrictWorkspaceIdRequest>(json{{"workspaceId", "w"}, {"other", 1}}),
            "unknown field `other`, expected `workspaceId`");
  EXPECT_EQ(failure_of<RenameWorkspaceThreadRequest>(json{{"x", 1}}),
            "unknown field `x`, expected `threadId` or `title`");
}

}  // namespace
}  // namespace brindlemoor::threads
