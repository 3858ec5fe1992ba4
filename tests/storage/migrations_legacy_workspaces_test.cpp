#include "storage/migrations/legacy_workspaces.hpp"

#include "storage/engine/database.hpp"
#include "storage/migrations/schema.hpp"
#include "support/random/uuid.hpp"

#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::storage {
namespace {

struct Project {
  std::string id, path, name, repository_path, default_branch, kind, created_at;
  bool operator==(const Project&) const = default;
};

class LegacyWorkspaceImport : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(dir / "legacy.sqlite");
    ASSERT_TRUE(opened);
    db = std::move(*opened);
  }

  void run(std::string_view sql) {
    auto done = db->execute_batch(sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().detail;
  }

  // The schema as the current system creates it, which still lacks
  // `project_id`: the state of a database written before projects existed.
  void create_legacy_schema() { run(schema_text()); }
  void add_project_column() { run("ALTER TABLE workspaces ADD COLUMN project_id TEXT"); }

  void add_workspace(std::string_view id, std::string_view path, std::optional<std::string> repository_path,
                     std::string_view branch = "main", std::string_view last_opened = "2023-05-01T10:00:00.000Z") {
    auto inserted = db->execute(
        "INSERT INTO workspaces (id, path, name, branch, head_commit, repository_path, last_opened_at) "
        "VALUES (?, ?, ?, ?, 'abc', ?, ?)",
        id, path, std::string(id) + " name", branch, repository_path, last_opened);
    ASSERT_TRUE(inserted) << inserted.error().detail;
  }

  std::optional<std::string> project_of(std::string_view workspace_id) {
    auto row = db->prepare("SELECT project_id FROM workspaces WHERE id = ?");
    EXPECT_TRUE(row && row->bind_all(workspace_id) && row->step().value_or(false));
    return row->optional_text(0).value();
  }

  std::map<std::string, Project> projects_by_path() {
    std::map<std::string, Project> projects;
    auto rows = db->prepare(
        "SELECT id, path, name, repository_path, default_branch, kind, created_at FROM projects ORDER BY path");
    EXPECT_TRUE(rows);
    while (rows->step().value_or(false)) {
      Project p;
      for (auto [column, value] :
           {std::pair{0, &p.id}, std::pair{1, &p.path}, std::pair{2, &p.name}, std::pair{3, &p.repository_path},
            std::pair{4, &p.default_branch}, std::pair{5, &p.kind}, std::pair{6, &p.created_at}}) {
        *value = rows->text(column).value();
      }
      projects.emplace(p.path, p);
    }
    return projects;
  }

  testing::TempDir dir;
  std::unique_ptr<Connection> db;
};

TEST_F(LegacyWorkspaceImport, AsksForACopyOnlyForALegacyTableWithRows) {
  struct Case {
    std::string_view name;
    bool create_schema;
    int workspaces;
    bool project_column;
    bool expected;
  };
  const Case cases[] = {
      {"new database", false, 0, false, false},
      {"empty legacy table", true, 0, false, false},
      {"legacy table with rows", true, 2, false, true},
      {"already migrated", true, 2, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(db->execute_batch("DROP TABLE IF EXISTS workspaces"));
    if (c.create_schema) create_legacy_schema();
    for (int i = 0; i < c.workspaces; ++i) add_workspace("w" + std::to_string(i), "C:\\w" + std::to_string(i), {});
    if (c.project_column) add_project_column();
    auto needed = needs_project_migration(*db);
    ASSERT_TRUE(needed) << needed.error().detail;
    EXPECT_EQ(*needed, c.expected);
  }
}

TEST_F(LegacyWorkspaceImport, GivesEachLegacyWorkspaceTheProjectOfItsFolder) {
  create_legacy_schema();
  add_workspace("alpha", "C:\\src\\alpha", std::string("C:\\src"), "develop", "2023-01-02T03:04:05.678Z");
  add_workspace("beta", "D:\\beta", std::nullopt, "main", "2024-02-03T04:05:06.789Z");
  add_workspace("gamma", "E:\\gamma", std::nullopt);
  add_workspace("linked", "F:\\linked", std::nullopt);
  add_project_column();
  // A project that already owns gamma's folder is joined, not rewritten; a
  // workspace that already has its project is left alone.
  run("INSERT INTO projects (id, path, name, repository_path, default_branch, kind, created_at) VALUES "
      "('existing', 'E:\\gamma', 'Gamma', 'E:\\gamma', 'trunk', 'folder', '2020-01-01T00:00:00.000Z');"
      "UPDATE workspaces SET project_id = 'elsewhere' WHERE id = 'linked';");

  auto imported = import_legacy_workspaces(*db);
  ASSERT_TRUE(imported) << imported.error().detail;

  const auto projects = projects_by_path();
  ASSERT_EQ(projects.size(), 3U);
  const Project& alpha = projects.at("C:\\src\\alpha");
  EXPECT_EQ(alpha, (Project{alpha.id, "C:\\src\\alpha", "Imported alpha name", "C:\\src", "develop", "git",
                            "2023-01-02T03:04:05.678Z"}));
  const Project& beta = projects.at("D:\\beta");
  EXPECT_EQ(beta, (Project{beta.id, "D:\\beta", "Imported beta name", "D:\\beta", "main", "git",
                           "2024-02-03T04:05:06.789Z"}));
  EXPECT_EQ(projects.at("E:\\gamma"),
            (Project{"existing", "E:\\gamma", "Gamma", "E:\\gamma", "trunk", "folder", "2020-01-01T00:00:00.000Z"}));

  for (const auto* project : {&alpha, &beta}) {
    auto id = support::parse_uuid(project->id);
    ASSERT_TRUE(id) << project->id;
    EXPECT_EQ(id->version(), 4U);
    EXPECT_EQ(support::to_string(*id), project->id);
  }
  EXPECT_NE(alpha.id, beta.id);
  EXPECT_EQ(project_of("alpha"), alpha.id);
  EXPECT_EQ(project_of("beta"), beta.id);
  EXPECT_EQ(project_of("gamma"), "existing");
  EXPECT_EQ(project_of("linked"), "elsewhere");

  // Nothing is left to import.
  ASSERT_TRUE(import_legacy_workspaces(*db));
  EXPECT_EQ(projects_by_path().size(), 3U);
}

TEST_F(LegacyWorkspaceImport, OneUnreadableRowFailsTheWholeImport) {
  create_legacy_schema();
  add_workspace("good", "C:\\good", std::nullopt);
  add_workspace("bad", "C:\\bad", std::nullopt);
  run("UPDATE workspaces SET name = X'00ff' WHERE id = 'bad'");
  add_project_column();

  auto imported = immediate_transaction(*db, import_legacy_workspaces);
  ASSERT_FALSE(imported);
  EXPECT_EQ(imported.error().kind, StorageErrorKind::Sqlite);
  EXPECT_TRUE(projects_by_path().empty());
  EXPECT_EQ(project_of("good"), std::nullopt);
}

}  // namespace
}  // namespace brindlemoor::storage
