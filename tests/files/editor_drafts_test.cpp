#include "files/workspace/editor_drafts.hpp"

#include "files/workspace/file_revision.hpp"
#include "fixtures/temp_dir.hpp"
#include "workspace_tree.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace brindlemoor::files {
namespace {

TEST(DraftPaths, AcceptOnlyTheNormalisedForm) {
  struct Case {
    std::string path;
    const char* failure;  // null: accepted
  };
  const Case cases[] = {
      {"a/b.txt", nullptr},
      {std::string(4096, 'a'), nullptr},
      {std::string(4097, 'a'), "draft relative path is invalid"},
      {"", "draft relative path is invalid"},
      {"a\\b", "draft relative path is invalid"},
      {std::string("a\0b", 3), "draft relative path is invalid"},
      {"C:/x", "draft relative path must stay inside the workspace"},
      {"//server/share/x", "draft relative path must stay inside the workspace"},
      {"./a", "draft relative path is not safe"},
      {"../a", "draft relative path is not safe"},
      {"a/../b", "draft relative path is not safe"},
      {"/a", "draft relative path is not safe"},
      {"C:a", "draft relative path is not safe"},
      {"a//b", "draft relative path is not normalized"},
      {"a/", "draft relative path is not normalized"},
      {"a/./b", "draft relative path is not normalized"},
  };
  for (const auto& c : cases) {
    auto normalized = normalize_draft_relative_path(c.path);
    if (c.failure == nullptr) {
      EXPECT_EQ(normalized.value(), c.path);
    } else {
      ASSERT_FALSE(normalized.has_value()) << c.path;
      EXPECT_EQ(normalized.error(), c.failure) << c.path;
    }
  }
}

TEST(DraftValidation, JudgesIdContentAndRevision) {
  const EditorDraft valid{"w", "a.txt", "text", std::nullopt, std::nullopt, 1};
  struct Case {
    EditorDraft draft;
    const char* failure;
  };
  auto with = [&](auto change) {
    EditorDraft draft = valid;
    change(draft);
    return draft;
  };
  const Case cases[] = {
      {valid, nullptr},
      {with([](auto& d) { d.content = std::string(8'388'608, 'x'); }), nullptr},
      {with([](auto& d) { d.base_revision = sha256_hex(""); }), nullptr},
      {with([](auto& d) { d.workspace_id = std::string(129, 'w'); }), "workspace id is invalid"},
      {with([](auto& d) { d.content = std::string(8'388'609, 'x'); }), "draft content exceeds the 8 MiB limit"},
      {with([](auto& d) { d.content = std::string("a\0b", 3); }), "draft content contains a NUL byte"},
      {with([](auto& d) { d.base_revision = ""; }), "draft base revision is invalid"},
      {with([](auto& d) { d.base_revision = sha256_hex("").substr(1); }), "draft base revision is invalid"},
      {with([](auto& d) {
         d.base_revision = sha256_hex("");
         for (char& c : *d.base_revision) c = static_cast<char>(std::toupper(c));
       }),
       "draft base revision is invalid"},
  };
  for (const auto& c : cases) {
    auto checked = validate_editor_draft(c.draft);
    if (c.failure == nullptr) {
      EXPECT_TRUE(checked.has_value()) << checked.error();
    } else {
      ASSERT_FALSE(checked.has_value()) << c.failure;
      EXPECT_EQ(checked.error(), c.failure);
    }
  }
}

class DraftStore : public ::testing::Test {
 protected:
  std::filesystem::path drafts() const { return dir_.path() / "ide-drafts"; }
  std::filesystem::path only_draft_file() const {
    auto it = std::filesystem::directory_iterator(drafts());
    EXPECT_NE(it, std::filesystem::directory_iterator());
    return it->path();
  }
  EditorDraft draft(std::string path = "a/b.txt") const {
    return {"w", std::move(path), "unsaved", sha256_hex("base"), 17, 42};
  }

  testing::TempDir dir_;
  EditorDraftStore store_{dir_.path()};
};

TEST_F(DraftStore, KeepsADraftPrivatelyUntilItIsRemoved) {
  EXPECT_EQ(store_.load("w", "a/b.txt").value(), std::nullopt);
  EXPECT_EQ(store_.remove("w", "a/b.txt").value(), false);
  EXPECT_FALSE(std::filesystem::exists(drafts()));

  auto saved = store_.save(draft());
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(*saved, R"({"workspaceId":"w","relativePath":"a/b.txt","content":"unsaved","baseRevision":")" +
                        sha256_hex("base") + R"(","baseModifiedAt":17,"updatedAt":42})");
  struct stat folder {};
  struct stat file {};
  ASSERT_EQ(::stat(drafts().c_str(), &folder), 0);
  ASSERT_EQ(::stat(only_draft_file().c_str(), &file), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700U);
  EXPECT_EQ(file.st_mode & 07777, 0600U);
  EXPECT_EQ(only_draft_file().filename(), sha256_hex(std::string("w\0a/b.txt", 9)) + ".json");
  EXPECT_EQ(read_bytes(only_draft_file()), *saved);

  auto loaded = store_.load("w", "a/b.txt");
  ASSERT_TRUE(loaded.has_value() && loaded->has_value());
  EXPECT_EQ(encode_editor_draft(**loaded).value(), *saved);
  EXPECT_EQ(store_.remove("w", "a/b.txt").value(), true);
  EXPECT_EQ(store_.remove("w", "a/b.txt").value(), false);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(drafts()), {}), 0);
}

TEST_F(DraftStore, AWideOpenDraftFolderIsMadePrivateAgain) {
  std::filesystem::create_directory(drafts());
  std::filesystem::permissions(drafts(), std::filesystem::perms(0777));
  ASSERT_TRUE(store_.save(draft()).has_value());
  EXPECT_EQ(std::filesystem::status(drafts()).permissions(), std::filesystem::perms(0700));
}

TEST_F(DraftStore, ARecordThatEscapingMakesTooLargeIsRefused) {
  auto quoted = draft();
  quoted.content = std::string(4'300'000, '"');
  auto saved = store_.save(quoted);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "draft record exceeds the 8 MiB limit");
  EXPECT_FALSE(std::filesystem::exists(drafts()));
}

TEST_F(DraftStore, ReportsStoredRecordsThatDoNotRead) {
  ASSERT_TRUE(store_.save(draft()).has_value());
  const auto file = only_draft_file();
  const std::string revision = sha256_hex("base");
  const std::string whole = R"({"workspaceId":"w","relativePath":"a/b.txt","content":"x","updatedAt":1)";
  struct Case {
    std::string stored;
    std::string failure_prefix;
  };
  const Case cases[] = {
      {whole + R"(,"extra":1})", "stored draft record is invalid: "},
      {R"({"workspaceId":"w","relativePath":"a/b.txt","content":"x"})", "stored draft record is invalid: "},
      {whole + "} trailing", "stored draft record is invalid: "},
      {R"({"workspaceId":"w","relativePath":"other.txt","content":"x","updatedAt":1})",
       "stored draft key does not match the requested file"},
      {whole + R"(,"baseRevision":"ABC"})", "draft base revision is invalid"},
  };
  for (const auto& c : cases) {
    write_bytes(file, c.stored);
    auto loaded = store_.load("w", "a/b.txt");
    ASSERT_FALSE(loaded.has_value()) << c.stored;
    EXPECT_TRUE(loaded.error().starts_with(c.failure_prefix)) << loaded.error();
  }
  // Missing optional members read as absent.
  write_bytes(file, whole + "}");
  auto lenient = store_.load("w", "a/b.txt");
  ASSERT_TRUE(lenient.has_value() && lenient->has_value());
  EXPECT_EQ((*lenient)->base_revision, std::nullopt);
}

TEST_F(DraftStore, RefusesWhatIsNotARegularFileOrFolder) {
  ASSERT_TRUE(store_.save(draft()).has_value());
  const auto file = only_draft_file();
  testing::TempDir elsewhere;
  write_bytes(elsewhere.path() / "target.json", "{}");
  for (int kind = 0; kind < 3; ++kind) {
    std::filesystem::remove(file);
    if (kind == 0) std::filesystem::create_directory(file);
    if (kind == 1) std::filesystem::create_symlink(elsewhere.path() / "target.json", file);
    if (kind == 2) {
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    }
    auto loaded = store_.load("w", "a/b.txt");
    ASSERT_FALSE(loaded.has_value()) << kind;
    EXPECT_EQ(loaded.error(), "stored draft record is not a regular file");
    std::filesystem::remove(file);
  }

  std::filesystem::remove_all(drafts());
  std::filesystem::create_symlink(elsewhere.path(), drafts());
  EXPECT_EQ(store_.save(draft()).error(), "draft directory cannot be a symlink");
  EXPECT_EQ(store_.load("w", "a/b.txt").error(), "draft directory cannot be a symlink");
  EXPECT_EQ(store_.remove("w", "a/b.txt").error(), "draft directory cannot be a symlink");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere.path()), {}), 1);
}

}  // namespace
}  // namespace brindlemoor::files
