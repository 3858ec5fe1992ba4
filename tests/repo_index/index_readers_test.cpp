#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "fixtures/temp_dir.hpp"
#include "repo_index/index_readers.hpp"

namespace brindlemoor::repo_index {
namespace {

// What an outcome names: the path written or removed, "-" for none.
std::string named(const FileReadOutcome& outcome) {
  if (const auto* write = std::get_if<IndexFileWrite>(&outcome)) return write->index.relative_path;
  if (const auto* removal = std::get_if<IndexFileRemoval>(&outcome)) return "removed " + removal->relative_path;
  return "-";
}

TEST(IndexReaders, OutcomesComeBackInTheOrderThePathsWereHanded) {
  testing::TempDir folder;
  auto root = files::resolve_workspace_root(folder.path());
  ASSERT_TRUE(root);
  RepositoryIndexState state("ws", folder.path());
  // Files of very different sizes, so that readers finish out of turn.
  std::vector<std::string> paths;
  std::vector<std::string> expected;
  for (int i = 0; i < 90; ++i) {
    const auto path = fmt::format("f{}.rs", i);
    paths.push_back(path);
    if (i % 3 == 2) {
      expected.push_back("removed " + path);
      continue;
    }
    std::string content;
    for (int n = 0; n < (i % 7) * 400; ++n) content += fmt::format("fn f{}() {{}}\n", n);
    std::ofstream(folder.path() / path) << content;
    expected.push_back(path);
  }
  paths.push_back("notes.md");
  expected.push_back("-");

  IndexReaders readers(state, *root, state.generation, 4);
  std::vector<std::string> got;
  for (const auto& path : paths) {
    if (readers.full()) got.push_back(named(readers.take()));
    readers.hand(path);
  }
  while (!readers.empty()) got.push_back(named(readers.take()));
  EXPECT_EQ(got, expected);
}

TEST(IndexReaders, PathsHandedAfterAStopOrANewerInvalidationAreLetGoUnread) {
  testing::TempDir folder;
  std::ofstream(folder.path() / "a.rs") << "fn a() {}\n";
  auto root = files::resolve_workspace_root(folder.path());
  ASSERT_TRUE(root);
  for (const bool stop : {true, false}) {
    RepositoryIndexState state("ws", folder.path());
    IndexReaders readers(state, *root, state.generation, 2);
    readers.hand("a.rs");
    EXPECT_EQ(named(readers.take()), "a.rs");
    if (stop) {
      state.stop_requested = true;
    } else {
      ++state.generation;
    }
    // Not even looked at: a missing file would otherwise lose its rows.
    readers.hand("a.rs");
    readers.hand("gone.rs");
    EXPECT_EQ(named(readers.take()), "-") << stop;
    EXPECT_EQ(named(readers.take()), "-") << stop;
  }
}

}  // namespace
}  // namespace brindlemoor::repo_index
