#include "agents/mcp/guarded_config_files.hpp"

#include "agents/agent_test_support.hpp"
#include "fixtures/temp_dir.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace brindlemoor::agents {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

class GuardedConfigFilesTest : public ::testing::Test {
 protected:
  fs::path root() const { return fs::canonical(dir_.path()); }

  ConfigFileGuard write(const std::string& relative, const std::string& content, bool remove_empty_parent = true) {
    const auto path = resolve_config_file_path(root(), relative);
    EXPECT_TRUE(path) << relative;
    auto guard = write_guarded_config_file(*path, content, remove_empty_parent);
    EXPECT_TRUE(guard) << relative;
    return guard ? std::move(*guard) : ConfigFileGuard();
  }

  testing::TempDir dir_;
};

TEST_F(GuardedConfigFilesTest, RelativePathsThatCouldLeaveTheRootAreRefused) {
  const std::pair<std::string, bool> cases[] = {
      {"../x.json", false},   {"C:\\x.json", false},      {"c:x.json", false}, {"\\x.json", false}, {"/x.json", false},
      {"a/../b.json", false}, {"a\\..\\b.json", false},   {"", false},         {".", false},        {"./", false},
      {"./a/b.json", true},   {".cursor/mcp.json", true}, {"a\\b.json", true}, {".mcp.json", true},
  };
  for (const auto& [relative, accepted] : cases) {
    const auto path = resolve_config_file_path(dir_.path(), relative);
    EXPECT_EQ(path.has_value(), accepted) << relative;
    if (path) {
      EXPECT_TRUE(path->string().starts_with(root().string() + "/")) << *path;
      EXPECT_TRUE(fs::is_directory(path->parent_path()));
    }
  }
  EXPECT_EQ(resolve_config_file_path(dir_.path(), "a\\b.json"), root() / "a" / "b.json");
  EXPECT_FALSE(resolve_config_file_path(dir_ / "missing", "x.json"));
}

TEST_F(GuardedConfigFilesTest, LinksAreNeverFollowed) {
  testing::TempDir outside;
  fs::create_symlink(outside.path() / "target.json", dir_ / "linked.json");
  EXPECT_FALSE(resolve_config_file_path(dir_.path(), "linked.json"));
  fs::create_directory_symlink(outside.path(), dir_ / ".cursor");
  EXPECT_FALSE(resolve_config_file_path(dir_.path(), ".cursor/mcp.json"));
  EXPECT_FALSE(resolve_config_file_path(dir_.path(), ".cursor/deeper/mcp.json"));
  EXPECT_TRUE(fs::is_empty(outside.path()));

  // A folder swapped for a link after resolution makes the write fail.
  const auto path = resolve_config_file_path(dir_.path(), ".cline/mcp.json");
  ASSERT_TRUE(path);
  fs::remove(dir_ / ".cline");
  fs::create_directory_symlink(outside.path(), dir_ / ".cline");
  EXPECT_FALSE(write_guarded_config_file(*path, "{}", true));
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST_F(GuardedConfigFilesTest, ContentAndExistingFilesAreBoundedTo32768Bytes) {
  const auto path = resolve_config_file_path(dir_.path(), "big.json");
  ASSERT_TRUE(path);
  EXPECT_FALSE(write_guarded_config_file(*path, std::string(max_config_file_bytes + 1, 'a'), false));
  EXPECT_FALSE(fs::exists(*path));
  EXPECT_TRUE(write_guarded_config_file(*path, std::string(max_config_file_bytes, 'a'), false));

  const std::string large(max_config_file_bytes + 1, 'u');
  write_text(dir_ / "large.json", large);
  const auto existing = resolve_config_file_path(dir_.path(), "large.json");
  ASSERT_TRUE(existing);
  EXPECT_FALSE(write_guarded_config_file(*existing, "{}", false));
  EXPECT_EQ(read_text(dir_ / "large.json"), large);
}

TEST_F(GuardedConfigFilesTest, NewFilesAreTheOwnersOnlyAndExistingOnesKeepTheirPermissions) {
  auto fresh = write("fresh.json", "{}");
  EXPECT_EQ(fs::status(dir_ / "fresh.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);

  write_text(dir_ / "shared.json", "mine");
  fs::permissions(dir_ / "shared.json", fs::perms(0644));
  {
    auto guard = write("shared.json", "ours");
    EXPECT_EQ(fs::status(dir_ / "shared.json").permissions(), fs::perms(0644));
  }
  EXPECT_EQ(read_text(dir_ / "shared.json"), "mine");
  EXPECT_EQ(fs::status(dir_ / "shared.json").permissions(), fs::perms(0644));
}

TEST_F(GuardedConfigFilesTest, ReleaseRestoresOnlyWhatStillHoldsTheWrittenBytes) {
  struct Case {
    std::optional<std::string> before;
    std::function<void(const fs::path&)> meanwhile;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {"user", nullptr, "user"},
      {std::nullopt, nullptr, std::nullopt},
      {"user", [](const fs::path& p) { write_text(p, "edited"); }, "edited"},
      {std::nullopt, [](const fs::path& p) { write_text(p, "edited"); }, "edited"},
      {"user", [](const fs::path& p) { fs::remove(p); }, std::nullopt},
  };
  for (const auto& c : cases) {
    const fs::path file = dir_ / "settings.json";
    fs::remove(file);
    if (c.before) write_text(file, *c.before);
    {
      auto guard = write("settings.json", "written", false);
      EXPECT_EQ(read_text(file), "written");
      if (c.meanwhile) c.meanwhile(file);
    }
    EXPECT_EQ(read_text(file), c.after) << c.before.value_or("none");
  }
}

TEST_F(GuardedConfigFilesTest, AFolderMadeForTheFileGoesWithItWhenEmpty) {
  { auto guard = write(".cursor/mcp.json", "{}"); }
  EXPECT_FALSE(fs::exists(dir_ / ".cursor"));

  {
    auto guard = write(".cursor/mcp.json", "{}");
    write_text(dir_ / ".cursor" / "user.txt", "x");
  }
  EXPECT_FALSE(fs::exists(dir_ / ".cursor" / "mcp.json"));
  EXPECT_TRUE(fs::exists(dir_ / ".cursor" / "user.txt"));

  { auto guard = write("kept/mcp.json", "{}", false); }
  EXPECT_TRUE(fs::is_directory(dir_ / "kept"));
}

TEST_F(GuardedConfigFilesTest, LaunchesShareAFileOnlyWithTheSameBytes) {
  write_text(dir_ / "mcp.json", "user");
  auto first = write("mcp.json", "ours");
  auto second = write("mcp.json", "ours");
  EXPECT_TRUE(first == second);
  const auto path = resolve_config_file_path(dir_.path(), "mcp.json");
  EXPECT_FALSE(write_guarded_config_file(*path, "theirs", false));
  EXPECT_EQ(read_text(dir_ / "mcp.json"), "ours");

  first.release();
  EXPECT_EQ(read_text(dir_ / "mcp.json"), "ours");
  ConfigFileGuard copy = second;
  second.release();
  EXPECT_EQ(read_text(dir_ / "mcp.json"), "ours");
  copy = ConfigFileGuard();
  EXPECT_EQ(read_text(dir_ / "mcp.json"), "user");

  // A later write records the then-current content.
  write_text(dir_ / "mcp.json", "user 2");
  { auto third = write("mcp.json", "theirs"); }
  EXPECT_EQ(read_text(dir_ / "mcp.json"), "user 2");
}

}  // namespace
}  // namespace brindlemoor::agents
