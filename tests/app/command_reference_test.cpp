#include "app/command_reference.hpp"
#include "ipc/catalogue.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace brindlemoor::app {
namespace {

TEST(CommandReference, CommittedFileIsWhatTheBuildWrites) {
  std::ifstream file("docs/commands.md", std::ios::binary);
  ASSERT_TRUE(file) << "docs/commands.md is missing: write it with `make docs`";
  std::stringstream committed;
  committed << file.rdbuf();
  EXPECT_TRUE(committed.str() == command_reference())
      << "docs/commands.md differs from the catalogue and the request readers: write it anew with `make docs`";
}

TEST(CommandReference, ListsEveryCommandWithItsRecordFields) {
  const std::string reference = command_reference();
  for (const auto& entry : ipc::catalogue()) {
    EXPECT_NE(reference.find(fmt::format("| `{}` |", entry.name)), std::string::npos) << entry.name;
    if (!entry.record.empty() && entry.record != ipc::any_json_value) {
      EXPECT_NE(reference.find(fmt::format("\n### {}\n", entry.record)), std::string::npos) << entry.record;
    }
  }
}

}  // namespace
}  // namespace brindlemoor::app
