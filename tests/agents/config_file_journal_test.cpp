#include "agents/mcp/config_file_journal.hpp"

#include "agents/agent_test_support.hpp"
#include "agents/mcp/guarded_config_files.hpp"
#include "fixtures/temp_dir.hpp"
#include "storage/opening/open_database.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace brindlemoor::agents {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;

mode_t mode_of(const fs::path& path) {
  struct stat facts {};
  EXPECT_EQ(::stat(path.c_str(), &facts), 0) << path;
  return facts.st_mode & 0777;
}

class ConfigFileJournalTest : public ::testing::Test {
 protected:
  ConfigFileJournalTest() {
    auto opened = storage::open_database(data_.path());
    EXPECT_TRUE(opened);
    database_ = opened->database;
    journal_config_files_in(database_, backups_);
  }
  ~ConfigFileJournalTest() override { journal_config_files_in(nullptr, {}); }

  std::vector<storage::CreationEntry> rows() {
    auto listed = storage::list_creations(*database_);
    EXPECT_TRUE(listed);
    return listed.value_or(std::vector<storage::CreationEntry>{});
  }
  bool no_backups() const { return !fs::exists(backups_) || fs::is_empty(backups_); }

  testing::TempDir work_;
  testing::TempDir data_;
  const fs::path backups_ = data_ / "config-file-backups";
  std::shared_ptr<storage::DatabaseHandle> database_;
};

TEST_F(ConfigFileJournalTest, AGuardsFileIsJournalledWithACopyOfWhatItHeldUntilItIsPutBack) {
  const fs::path file = fs::canonical(work_.path()) / ".gemini" / "settings.json";
  write_text(file, "{\"theirs\":true}");
  fs::permissions(file, fs::perms(0640));
  auto guard = write_guarded_config_file(*resolve_config_file_path(work_.path(), ".gemini/settings.json"), "{}", true);
  ASSERT_TRUE(guard);

  const auto journalled = rows();
  ASSERT_EQ(journalled.size(), 1U);
  EXPECT_EQ(journalled[0].kind, storage::CreationKind::config_file);
  EXPECT_EQ(journalled[0].path, file.string());
  EXPECT_EQ(journalled[0].file_mode, 0640);
  EXPECT_EQ(read_text(journalled[0].backup_path), "{\"theirs\":true}");
  EXPECT_EQ(mode_of(journalled[0].backup_path), 0600U);
  EXPECT_EQ(mode_of(backups_), 0700U);

  guard->release();
  EXPECT_EQ(read_text(file), "{\"theirs\":true}");
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(no_backups());
}

// Once the application has ended the journal lets go of its database, the
// program's last hold on it, so that its connection closes before the
// process ends; a guard released after that leaves its row to the next start.
TEST_F(ConfigFileJournalTest, LetsGoOfTheDatabaseOnceTheApplicationHasEnded) {
  const fs::path file = fs::canonical(work_.path()) / ".gemini" / "settings.json";
  auto guard = write_guarded_config_file(*resolve_config_file_path(work_.path(), ".gemini/settings.json"), "{}", true);
  ASSERT_TRUE(guard);
  end_config_file_journal();
  guard->release();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(rows().size(), 1U);
  const std::weak_ptr<storage::DatabaseHandle> held = database_;
  database_.reset();
  EXPECT_TRUE(held.expired());
}

// A kill while the agent ran left the file as written, and its row: the next
// start puts back what it can be sure is still its own writing.
TEST_F(ConfigFileJournalTest, AStartAfterAKillPutsBackWhatTheRowsName) {
  const fs::path root = fs::canonical(work_.path());
  const fs::path kept = root / "kept.json";
  write_text(kept, "mine");
  fs::permissions(kept, fs::perms(0640));
  ASSERT_TRUE(journal_config_file_write(kept, "ours", "mine", 0640, false));
  write_text(kept, "ours");

  const fs::path fresh = root / ".cursor" / "mcp.json";
  ASSERT_TRUE(journal_config_file_write(fresh, "ours", std::nullopt, 0600, true));
  write_text(fresh, "ours");

  const fs::path edited = root / "edited.json";
  ASSERT_TRUE(journal_config_file_write(edited, "ours", std::nullopt, 0600, false));
  write_text(edited, "edited by hand");

  const auto swept = restore_interrupted_config_files(*database_);
  ASSERT_TRUE(swept);
  EXPECT_EQ(swept->removed,
            (std::vector<std::string>{"configuration file " + kept.string(), "configuration file " + fresh.string()}));
  EXPECT_EQ(swept->kept, std::vector<std::string>{edited.string() + " (no longer as it was written)"});
  EXPECT_EQ(read_text(kept), "mine");
  EXPECT_EQ(mode_of(kept), 0640U);
  EXPECT_FALSE(fs::exists(root / ".cursor"));
  EXPECT_EQ(read_text(edited), "edited by hand");
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(no_backups());
}

}  // namespace
}  // namespace brindlemoor::agents
