#include "threads/thread_test_support.hpp"

namespace brindlemoor::threads::test {
namespace {

constexpr std::string_view list_folders = "phase_eleven_list_workspace_thread_folders";
constexpr std::string_view save_folder = "phase_eleven_save_workspace_thread_folder";
constexpr std::string_view remove_folder = "phase_eleven_remove_workspace_thread_folder";

class FolderTest : public ThreadTest {
 protected:
  json save(json request) {
    request["workspaceId"] = workspace_id;
    return answer(save_folder, std::move(request));
  }
  json save_failure(json request) {
    request["workspaceId"] = workspace_id;
    return failure(save_folder, std::move(request));
  }
  json folders() { return answer(list_folders, {{"workspaceId", workspace_id}}); }
  static json names(const json& list) {
    json out = json::array();
    for (const auto& folder : list) out.push_back(json::array({folder["name"], folder["position"]}));
    return out;
  }
  static std::string id_named(const json& list, std::string_view name) {
    for (const auto& folder : list) {
      if (folder["name"] == name) return folder["id"];
    }
    ADD_FAILURE() << "no folder " << name;
    return {};
  }
};

TEST_F(FolderTest, FoldersAreCreatedLastAndListedInTheirFixedForm) {
  EXPECT_EQ(fixture_.call_request(list_folders, {{"workspaceId", workspace_id}}).answer.json, "[]");
  save({{"name", "  Alpha  "}});
  save({{"name", "Beta"}, {"id", nullptr}});
  save({{"name", "Gamma"}});
  const auto list = save({{"name", "Delta"}});
  EXPECT_EQ(names(list), json::parse(R"([["Alpha",0],["Beta",1],["Gamma",2],["Delta",3]])"));

  const auto reply = fixture_.call_request(list_folders, {{"workspaceId", workspace_id}});
  const auto first = nlohmann::ordered_json::parse(reply.answer.json)[0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"createdAt", "id", "name", "position", "updatedAt", "workspaceId"}));
  EXPECT_TRUE(support::parse_uuid(first["id"].get<std::string>()));
  EXPECT_EQ(first["id"].get<std::string>().size(), 36U);
  EXPECT_EQ(first["createdAt"].get<std::string>().size(), 24U);
}

TEST_F(FolderTest, EqualPositionsAreListedByNameWithoutLetterCase) {
  run_sql(
      "INSERT INTO workspace_thread_folders (id, workspace_id, name, position, created_at, updated_at) VALUES "
      "('f1', 'ws', 'beta', 1, 't', 't'), ('f2', 'ws', 'Alpha', 1, 't', 't'), ('f3', 'ws', 'zulu', 0, 't', 't')");
  EXPECT_EQ(names(folders()), json::parse(R"([["zulu",0],["Alpha",1],["beta",1]])"));
}

TEST_F(FolderTest, NamesAreTrimmedAndChecked) {
  save({{"name", std::string(80, 'n')}});
  for (const json& name : {json(std::string(81, 'n')), json("   "), json(""), json("a\tb"), json("a\u0085b")}) {
    EXPECT_EQ(save_failure({{"name", name}}), invalid_argument) << name;
  }
  EXPECT_EQ(names(folders()).size(), 1U);
}

TEST_F(FolderTest, CaseCollisionsRefuseCreationButAllowRenamingToItself) {
  auto list = save({{"name", "Alpha"}});
  list = save({{"name", "Beta"}});
  EXPECT_EQ(save_failure({{"name", "ALPHA"}}), invalid_argument);

  const auto alpha = id_named(list, "Alpha");
  const auto before = folders()[0];
  list = save({{"name", "ALPHA"}, {"id", alpha}});
  EXPECT_EQ(list[0]["name"], "ALPHA");
  EXPECT_EQ(list[0]["createdAt"], before["createdAt"]);
  EXPECT_EQ(list[0]["position"], before["position"]);
  EXPECT_GE(list[0]["updatedAt"].get<std::string>(), before["updatedAt"].get<std::string>());

  EXPECT_EQ(save_failure({{"name", "beta"}, {"id", alpha}}), storage_failed);
  EXPECT_EQ(names(folders()), json::parse(R"([["ALPHA",0],["Beta",1]])"));
}

TEST_F(FolderTest, SavingRefusesIdsOfOtherWorkspacesAndUnknownWorkspaces) {
  workspaces::test::insert_workspace(database(), workspaces::test::StoredRow("other").with_tabs(workspace_tabs()));
  const auto theirs = answer(save_folder, {{"workspaceId", "other"}, {"name", "Theirs"}});
  EXPECT_EQ(save_failure({{"name", "Mine"}, {"id", theirs[0]["id"]}}), invalid_argument);
  EXPECT_EQ(save_failure({{"name", "Mine"}, {"id", "not-a-uuid"}}), invalid_argument);
  EXPECT_EQ(answer(list_folders, {{"workspaceId", "other"}})[0]["name"], "Theirs");
  EXPECT_EQ(folders(), json::array());

  EXPECT_EQ(failure(save_folder, {{"workspaceId", "gone"}, {"name", "A"}}), not_found);
  EXPECT_EQ(failure(list_folders, {{"workspaceId", "a/b"}}), invalid_argument);
}

TEST_F(FolderTest, RemovingReleasesThreadsAndRoutinesAndKeepsOtherPositions) {
  save({{"name", "A"}});
  save({{"name", "B"}});
  const auto list = save({{"name", "C"}});
  const auto b = id_named(list, "B");
  auto filed = new_thread(thread_id(1));
  filed.folder_id = b;
  insert(filed);
  auto archived = new_thread(thread_id(2));
  archived.folder_id = b;
  archived.archived_at = "2025-02-01T00:00:00.000Z";
  archived.status = ThreadStatus::archived;
  insert(archived);
  run_sql(
      "INSERT INTO routines (id, name, prompt, workspace_id, agent, execution_mode, thread_folder_id, "
      "schedule_kind, schedule_value, timezone, permission_mode, overlap_policy, catchup_policy, enabled, "
      "created_at, updated_at) VALUES ('r1', 'Nightly', 'p', 'ws', 'codex', 'new-thread', '" +
      b + "', 'daily', '09:00', 'UTC', 'standard', 'skip', 'skip', 1, 't', 't')");

  const auto rest = answer(remove_folder, {{"id", b}});
  EXPECT_EQ(names(rest), json::parse(R"([["A",0],["C",2]])"));
  EXPECT_EQ(load(thread_id(1)).folder_id, std::nullopt);
  EXPECT_EQ(load(thread_id(2)).folder_id, std::nullopt);
  auto db = storage::lock_database(database());
  ASSERT_TRUE(db);
  auto routine = db->connection().prepare("SELECT thread_folder_id IS NULL FROM routines WHERE id = 'r1'");
  ASSERT_TRUE(routine && routine->step().value_or(false));
  EXPECT_EQ(routine->int64(0).value(), 1);
}

TEST_F(FolderTest, RemovingAnUnknownOrMalformedIdIsRefused) {
  EXPECT_EQ(failure(remove_folder, {{"id", thread_id(7)}}), invalid_argument);
  EXPECT_EQ(failure(remove_folder, {{"id", "folder"}}), invalid_argument);
  const auto reply = fixture_.call_request(remove_folder, {{"id", thread_id(7)}, {"workspaceId", "ws"}});
  EXPECT_TRUE(reply.plain_failure().starts_with("invalid args `request`")) << reply.answer.json;
}

TEST_F(FolderTest, FolderCommandsRunWithinTheDispatch) {
  for (const auto& [command, request] : {std::pair{list_folders, json{{"workspaceId", workspace_id}}},
                                         std::pair{save_folder, json{{"workspaceId", workspace_id}, {"name", "A"}}},
                                         std::pair{remove_folder, json{{"id", thread_id(7)}}}}) {
    EXPECT_TRUE(fixture_.call_request(command, request).answered_in_dispatch) << command;
  }
}

}  // namespace
}  // namespace brindlemoor::threads::test
