#include "git/checkpoints/checkpoint_restore.hpp"
#include "git/checkpoints/checkpoints.hpp"
#include "git/common/temporary_folders.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace brindlemoor::git {
namespace {

constexpr std::string_view uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(CheckpointLine, ReadsOnlyRefsOfTheCheckpointLayout) {
  const std::string ref = "refs/brindlemoor/checkpoints/my_slug_pre-restore_" + std::string(uuid);
  const auto full =
      parse_checkpoint_line(ref + "\tc0ffee\t2024-01-02T03:04:05+01:00\tBrindlemoor checkpoint: a\tb", "ws");
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (GitCheckpoint{"c0ffee", "2024-01-02T03:04:05+01:00", std::string(uuid), "a\tb",
                                  CheckpointReason::pre_restore, ref, "ws"}));
  EXPECT_EQ(parse_checkpoint_line(ref + "\tc\td", "ws")->label, "");
  EXPECT_EQ(parse_checkpoint_line(ref + "\tc\td\tno prefix", "ws")->label, "no prefix");
  EXPECT_EQ(parse_checkpoint_line(ref + "\tc\td\tBrindlemoor checkpoint: ", "ws")->label, "");
  const std::string braced = "refs/brindlemoor/checkpoints/x_manual_{" + std::string(uuid) + "}";
  EXPECT_EQ(parse_checkpoint_line(braced + "\tc\td\ts", "ws")->id, "{" + std::string(uuid) + "}");

  const std::string refused[] = {
      ref + "\tc",
      "refs/brindlemoor/other/x_manual_" + std::string(uuid) + "\tc\td",
      "refs/brindlemoor/checkpoints/x_manual_not-a-uuid\tc\td",
      "refs/brindlemoor/checkpoints/x_Manual_" + std::string(uuid) + "\tc\td",
      "refs/brindlemoor/checkpoints/manual_" + std::string(uuid) + "\tc\td",
      "refs/brindlemoor/checkpoints/a..b_manual_" + std::string(uuid) + "\tc\td",
  };
  for (const auto& line : refused) EXPECT_FALSE(parse_checkpoint_line(line, "ws")) << line;
}

TEST(CheckpointSlug, FlattensTrimsCutsByCharactersAndHyphenatesSpaces) {
  EXPECT_EQ(checkpoint_slug("  Fix  login\tflow "), "Fix--login-flow");
  EXPECT_EQ(checkpoint_slug("a\r\nb"), "a--b");
  EXPECT_EQ(checkpoint_slug("keep:~odd/chars"), "keep:~odd/chars");
  std::string long_label;
  for (int i = 0; i < 130; ++i) long_label += "é";
  std::string expected;
  for (int i = 0; i < 120; ++i) expected += "é";
  EXPECT_EQ(checkpoint_slug(long_label), expected);
}

TEST(RestoreBranch, DefaultNameFromTheLabel) {
  const struct {
    std::string_view label;
    std::string_view branch;
  } cases[] = {
      {"Fix Login Flow", "brindlemoor/restore/fix-login-flow-0f8fad5b"},
      {"  -- Ünïcode & co_1.2 --", "brindlemoor/restore/n-code---co_1.2-0f8fad5b"},
      {"!!! ??? ééé", "brindlemoor/restore/checkpoint-0f8fad5b"},
      {"..", "brindlemoor/restore/..-0f8fad5b"},
      {std::string_view("abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz"),
       "brindlemoor/restore/abcdefghijklmnopqrstuvwxyz-abcdefghijklmnopqrstu-0f8fad5b"},
      {"abcdefghijklmnopqrstuvwxyz0123456789abcdefghijk word",
       "brindlemoor/restore/abcdefghijklmnopqrstuvwxyz0123456789abcdefghijk--0f8fad5b"},
  };
  for (const auto& test : cases) EXPECT_EQ(default_restore_branch(test.label, uuid), test.branch) << test.label;
}

TEST(RestoreBranch, NameRules) {
  EXPECT_TRUE(validate_branch_name("brindlemoor/restore/a-b.c_d"));
  EXPECT_TRUE(validate_branch_name(std::string(200, 'a')));
  const std::string refused[] = {
      "", std::string(201, 'a'), "-a", "a..b", "a b", "a~b", "a^b", "a:b", "a?b", "a*b", "a[b", "a\\b"};
  for (const auto& name : refused) {
    EXPECT_EQ(validate_branch_name(name).error().code, GitErrorCode::invalid_git_input) << name;
  }
}

TEST(CheckpointNameStatus, ParsesLinesAndSkipsTheRest) {
  const auto changes = parse_checkpoint_name_status(
      "M\ta.txt\r\nD\tgone.txt\nA\tnew file.txt\nR087\told.txt\tnew.txt\nC100\tsrc\tcopy\nT\tlink\n\tbare\n"
      "R100\tonly-old\nnot-a-line\n");
  const std::vector<CheckpointFileChange> expected = {
      {"a.txt", "modified"}, {"gone.txt", "deleted"}, {"new file.txt", "added"}, {"new.txt", "renamed"},
      {"src", "modified"},   {"link", "modified"},    {"bare", "modified"},
  };
  EXPECT_EQ(changes, expected);
}

TEST(TemporaryIndexFolder, IsPrivateAndGoesAwayWithItsContents) {
  std::filesystem::path folder;
  {
    auto made = make_temporary_index_folder(checkpoint_index_prefix);
    ASSERT_TRUE(made);
    folder = made->folder();
    EXPECT_TRUE(folder.filename().string().starts_with("brindlemoor-checkpoint-" + std::to_string(::getpid()) + "-"));
    EXPECT_EQ(made->index_file(), folder / "index");
    struct stat metadata {};
    ASSERT_EQ(::stat(folder.c_str(), &metadata), 0);
    EXPECT_EQ(metadata.st_mode & 07777, 0700U);
    std::filesystem::create_directories(folder / "sub");
    std::ofstream(folder / "sub" / "file") << "x";
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
}  // namespace brindlemoor::git
