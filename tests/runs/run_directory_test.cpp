#include "runs/views/run_directory.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "run_worktree_commands_fixture.hpp"
#include "teams/team_run_rows.hpp"

namespace brindlemoor::runs {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json desktop_error(std::string_view code, std::string_view message) {
  return json{{"code", code}, {"message", message}};
}
const json path_unavailable = desktop_error("PATH_UNAVAILABLE", "The selected path is unavailable.");
const json invalid_path =
    desktop_error("INVALID_WORKSPACE_PATH", "The requested path must stay inside the selected root.");

class RunDirectoryTest : public test::RunWorktreeCommandsTest {
 protected:
  json list(const std::string& relative_path, const std::string& command = "phase_ten_list_agent_run_directory") {
    return call(command, {{"relativePath", relative_path}, {"runId", run.id}});
  }
  static std::vector<std::string> names(const json& entries) {
    std::vector<std::string> found;
    for (const auto& entry : entries) found.push_back(entry["name"]);
    return found;
  }
};

TEST_F(RunDirectoryTest, FoldersComeFirstAndNamesIgnoreCase) {
  for (const char* folder : {"sorted/Zeta", "sorted/alpha"}) fs::create_directories(worktree() / folder);
  for (const char* file : {"sorted/b.txt", "sorted/A.txt", "sorted/.hidden"}) write(file, "x");
  const json entries = list("sorted");
  EXPECT_EQ(names(entries), (std::vector<std::string>{"alpha", "Zeta", ".hidden", "A.txt", "b.txt"}));
  EXPECT_EQ(entries[0], (json{{"absolutePath", (fs::canonical(worktree()) / "sorted" / "alpha").string()},
                              {"isSymbolicLink", false},
                              {"kind", "directory"},
                              {"name", "alpha"},
                              {"relativePath", "sorted/alpha"}}));

  const auto root =
      fixture.call_request("phase_ten_list_agent_run_directory", {{"relativePath", ""}, {"runId", run.id}});
  ASSERT_TRUE(root.answer.ok);
  EXPECT_TRUE(root.answer.json.starts_with(R"([{"absolutePath":)")) << root.answer.json;
  EXPECT_EQ(json::parse(root.answer.json).back()["relativePath"], "README.md");

  const files::WorkspaceDirectoryEntry upper{"/r/README", false, "file", "README", "README"};
  const files::WorkspaceDirectoryEntry mixed{"/r/Readme", false, "file", "Readme", "Readme"};
  EXPECT_TRUE(compare_run_directory_entries(upper, mixed));
  EXPECT_FALSE(compare_run_directory_entries(mixed, upper));
}

TEST_F(RunDirectoryTest, RequestPathsAreNormalisedAndConfined) {
  write("src/lib/one.ts", "1");
  write("../outside/secret.txt", "s");
  fs::create_directory_symlink(worktree() / "src", worktree() / "src-link");
  fs::create_directory_symlink(worktree() / ".." / "outside", worktree() / "escape");

  for (const std::string path : {"src\\lib", "src/lib"}) {
    const json entries = list(path);
    ASSERT_EQ(entries.size(), 1U) << entries;
    EXPECT_EQ(entries[0]["relativePath"], "src/lib/one.ts");
  }
  EXPECT_EQ(list("./src")[0]["relativePath"], "./src/lib");
  const json root = list("");
  const auto link = std::ranges::find(root, json("src-link"), [](const json& entry) { return entry["name"]; });
  ASSERT_NE(link, root.end());
  EXPECT_EQ((*link)["kind"], "file");
  EXPECT_EQ((*link)["isSymbolicLink"], true);
  EXPECT_EQ(list("src-link/lib")[0]["name"], "one.ts");

  const std::pair<std::string, json> refused[] = {
      {"escape", desktop_error("WORKSPACE_PATH_ESCAPE", "The selected path is outside the allowed workspace.")},
      {"a//b", invalid_path},
      {"..", invalid_path},
      {"src/", invalid_path},
      {"/src", invalid_path},
      {"C:/x", invalid_path},
      {std::string(4097, 'a'), invalid_path},
      {"README.md", desktop_error("INVALID_ARGUMENT", "The desktop file request is invalid.")},
      {"missing", path_unavailable},
  };
  for (const auto& [path, error] : refused) EXPECT_EQ(list(path), error) << path.substr(0, 20);
}

TEST_F(RunDirectoryTest, AFolderOfMoreThanTenThousandEntriesIsRefused) {
  const fs::path crowded = worktree() / "crowded";
  fs::create_directory(crowded);
  for (std::size_t i = 0; i < max_run_directory_entries; ++i) std::ofstream(crowded / std::to_string(i));
  EXPECT_EQ(list("crowded").size(), max_run_directory_entries);
  std::ofstream(crowded / "one-more");
  EXPECT_EQ(list("crowded"),
            desktop_error("PAYLOAD_TOO_LARGE", "The requested payload exceeds the desktop size limit."));
}

TEST_F(RunDirectoryTest, OnlyAKnownRunWithAWorktreeOrAReviewableTeamRunIsListed) {
  const std::string unknown_ids[] = {"not-a-uuid",
                                     "7d3f0c3e-5b1a-4c8e-9f6d-2a1b3c4d5e6f",
                                     "{7D3F0C3E-5B1A-4C8E-9F6D-2A1B3C4D5E6F}",
                                     "urn:uuid:7d3f0c3e-5b1a-4c8e-9f6d-2a1b3c4d5e6f",
                                     "7d3f0c3e5b1a4c8e9f6d2a1b3c4d5e6f",
                                     ""};
  for (const auto& id : unknown_ids) {
    for (const char* command : {"phase_ten_list_agent_run_directory", "phase_ten_list_team_run_directory"}) {
      EXPECT_EQ(call(command, {{"relativePath", ""}, {"runId", id}}), path_unavailable) << command << " " << id;
    }
  }
  execute("UPDATE agent_runs SET worktree_path = '  ' WHERE id = ?", run.id);
  EXPECT_EQ(list(""), path_unavailable);
  execute("UPDATE agent_runs SET worktree_path = ?, cleaned_at = 'c' WHERE id = ?", worktree().string(), run.id);
  EXPECT_EQ(list(""), path_unavailable);

  const std::string team_run = "5e0b8a4c-1f2d-4e3b-8a9c-0d1e2f3a4b5c";
  execute(
      "INSERT INTO team_runs (id, team_id, workspace_id, prompt, status, team_snapshot_json, work_items_json, "
      "integration_worktree_path, created_at, updated_at) VALUES (?, 't', 'w', 'p', 'executing', ?, '[]', ?, "
      "'c', 'u')",
      team_run, teams::test::frozen_team_json, worktree().string());
  const json team_request{{"relativePath", "src"}, {"runId", team_run}};
  EXPECT_EQ(call("phase_ten_list_team_run_directory", team_request), path_unavailable);
  for (const char* status : {"awaiting-review", "ready-to-apply"}) {
    execute("UPDATE team_runs SET status = ? WHERE id = ?", status, team_run);
    EXPECT_EQ(names(call("phase_ten_list_team_run_directory", team_request)), (std::vector<std::string>{"App.TSX"}))
        << status;
  }
}

TEST_F(RunDirectoryTest, TheRequestTakesExactlyItsTwoKeys) {
  EXPECT_FALSE(fixture.call_request("phase_ten_list_agent_run_directory", {{"runId", run.id}}).answer.ok);
  EXPECT_FALSE(
      fixture
          .call_request("phase_ten_list_agent_run_directory", {{"relativePath", ""}, {"runId", run.id}, {"extra", 1}})
          .answer.ok);
  EXPECT_EQ(names(call("phase_ten_list_agent_run_directory", json::array({"src", run.id}))),
            (std::vector<std::string>{"App.TSX"}));
}

}  // namespace
}  // namespace brindlemoor::runs
