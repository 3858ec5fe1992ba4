#include "git/worktrees/carried_changes.hpp"

#include "fixtures/temp_dir.hpp"
#include "git/git_test_support.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::git {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// A source worktree and the target folder its changes would go into, next
// to a folder outside both.
class CarriedChanges : public ::testing::Test {
 protected:
  CarriedChanges() {
    for (const auto& folder : {source_, target_, outside_}) fs::create_directories(folder);
    testing::write_file(target_ / "notes.md", "notes\n");
    testing::write_file(target_ / "src" / "main.cpp", "int main() {}\n");
    testing::write_file(outside_ / "secret.txt", "outside\n");
  }

  void link(const std::string& relative, const fs::path& target, const fs::path& root) const {
    fs::create_directories((root / relative).parent_path());
    fs::create_symlink(target, root / relative);
  }

  // The refused path and why, or "" when everything may be carried.
  std::string refused(const Paths& paths) const {
    const auto found = find_refused_carried_change(source_, target_, paths);
    if (!found) return "";
    return found->path + (found->kind == WorktreeError::Kind::link_outside ? " link" : " name");
  }

  testing::TempDir dir_;
  fs::path source_ = dir_ / "source";
  fs::path target_ = dir_ / "workspace";
  fs::path outside_ = dir_ / "outside";
};

TEST_F(CarriedChanges, LinksAreFollowedFromTheirPlaceInTheTarget) {
  struct Case {
    std::string what;
    fs::path link_target;
    std::string place;
    bool refused;
  };
  const Case cases[] = {
      {"a sibling", "notes.md", "f.txt", false},
      {"up and down again", "../notes.md", "src/f.txt", false},
      {"a missing file inside", "later.txt", "f.txt", false},
      {"the workspace itself", ".", "f.txt", false},
      {"an absolute path inside", target_ / "src" / "main.cpp", "f.txt", false},
      {"one level out", "../outside/secret.txt", "f.txt", true},
      {"out from a folder", "../../outside", "src/f.txt", true},
      {"an absolute path outside", outside_ / "secret.txt", "f.txt", true},
      {"the filesystem root", "/", "f.txt", true},
      {"in and out again", (target_ / ".." / "outside").string(), "f.txt", true},
      {"the repository's files", ".git/hooks/pre-commit", "f.txt", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(source_ / c.place);
    link(c.place, c.link_target, source_);
    EXPECT_EQ(refused({"a.txt", c.place}), c.refused ? c.place + " link" : "");
  }
}

TEST_F(CarriedChanges, ChainsAreFollowedAsTheyWillBeAfterTheApply) {
  // Through a link the workspace has already.
  link("out", outside_, target_);
  link("f.txt", "out/secret.txt", source_);
  EXPECT_EQ(refused({"f.txt"}), "f.txt link");
  // Through a link the same apply brings: the first link leads out by the second.
  link("hop", "../outside", source_);
  link("g.txt", "hop/secret.txt", source_);
  EXPECT_EQ(refused({"g.txt", "hop"}), "g.txt link");
  // A workspace link that the apply replaces by a folder no longer leads out.
  fs::create_directories(source_ / "out");
  testing::write_file(source_ / "out" / "secret.txt", "mine\n");
  EXPECT_EQ(refused({"out", "out/secret.txt", "f.txt"}), "");
  // Links that lead to each other never end.
  link("loop-a", "loop-b", source_);
  link("loop-b", "loop-a", source_);
  EXPECT_EQ(refused({"loop-a", "loop-b"}), "loop-a link");
}

TEST_F(CarriedChanges, ANameThatIsNotUtf8IsRefusedFirst) {
  testing::write_file(source_ / "bad\xff\xfename.txt", "x\n");
  link("f.txt", "../outside/secret.txt", source_);
  EXPECT_EQ(refused({"bad\xff\xfename.txt", "f.txt"}), "bad\xff\xfename.txt name");
  EXPECT_EQ(refused({"f.txt", "bad\xff\xfename.txt"}), "f.txt link");
  EXPECT_EQ(refused({"plain.txt", "gone.txt"}), "");
}

}  // namespace
}  // namespace brindlemoor::git
