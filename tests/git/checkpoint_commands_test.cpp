#include "git/git_command_fixture.hpp"

#include "support/random/uuid.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace brindlemoor::git {
namespace {

using namespace test;

class CheckpointCommands : public GitCommandTest {
 protected:
  json create(const std::string& label, const std::string& id = "w") {
    return answer("phase_five_create_git_checkpoint", {{"workspaceId", id}, {"label", label}});
  }
  json preview(const std::string& checkpoint) {
    return answer("phase_five_preview_git_checkpoint", {{"workspaceId", "w"}, {"checkpointId", checkpoint}});
  }
  testing::Reply restore(const std::string& checkpoint, std::optional<std::string> branch = std::nullopt) {
    json request{{"workspaceId", "w"}, {"checkpointId", checkpoint}};
    if (branch) request["branchName"] = *branch;
    return call("phase_five_restore_git_checkpoint", request);
  }
  std::string git(const std::filesystem::path& repo, const std::string& script) { return sandbox_.setup(repo, script); }
};

TEST_F(CheckpointCommands, CreateSnapshotsEverythingWithoutTouchingTheUsersRepository) {
  const auto repo = sandbox_.repository("repo");
  git(repo,
      "printf 'staged\\n' > staged.txt && git add staged.txt && printf 'edit\\n' >> README.md && "
      "printf 'new\\n' > untracked.txt");
  store_workspace(repo);
  const std::string before = repository_state(sandbox_, repo);
  const std::string head = git(repo, "git rev-parse HEAD");

  const auto reply = call("phase_five_create_git_checkpoint", {{"workspaceId", "w"}, {"label", "  Fix  login\tflow "}});
  ASSERT_TRUE(reply.answer.ok) << reply.answer.json;
  const json checkpoint = reply.value();
  const std::string id = checkpoint["id"];
  ASSERT_TRUE(support::parse_uuid(id));
  EXPECT_EQ(support::parse_uuid(id)->version(), 4U);
  const std::string ref = "refs/brindlemoor/checkpoints/Fix--login-flow_manual_" + id;
  EXPECT_TRUE(reply.answer.json.starts_with(R"({"commit":")"));
  EXPECT_EQ(checkpoint["refName"], ref);
  EXPECT_EQ(checkpoint["label"], "Fix  login\tflow");
  EXPECT_EQ(checkpoint["reason"], "manual");
  EXPECT_EQ(checkpoint["workspaceId"], "w");
  EXPECT_EQ(checkpoint["commit"], git(repo, "git rev-parse " + ref));
  EXPECT_EQ(checkpoint["createdAt"], git(repo, "git log -1 --format=%cI " + ref));
  EXPECT_EQ(git(repo, "git log -1 --format=%B " + ref), "Brindlemoor checkpoint: Fix  login\tflow\n");
  EXPECT_EQ(git(repo, "git log -1 --format='%P|%an|%cn' " + ref),
            head + "|Brindlemoor Checkpoint|Brindlemoor Checkpoint");
  EXPECT_EQ(git(repo, "git show " + ref + ":untracked.txt && git show " + ref + ":staged.txt && git show " + ref +
                          ":README.md"),
            "new\nstaged\nhello\nedit");

  EXPECT_EQ(repository_state(sandbox_, repo), before);
  EXPECT_EQ(git(repo, "git for-each-ref --format='%(refname)' refs"), ref + "\nrefs/heads/main");
}

TEST_F(CheckpointCommands, RootCheckpointAndIgnoreRules) {
  const auto repo = sandbox_.folder("fresh");
  git(repo, "git init -q -b main && printf 'a\\n' > a.txt && printf 'x\\n' > .gitignore");
  store_workspace(repo);
  const json root = create("first");
  EXPECT_EQ(git(repo, "git log -1 --format=%P " + std::string(root["refName"])), "");
  EXPECT_EQ(git(repo, "git ls-tree --name-only " + std::string(root["commit"])), ".gitignore\na.txt");

  // A tracked file that the ignore rules match stays in; an untracked one does not.
  git(repo,
      "git add a.txt && git commit -qm one && printf 'tracked\\n' > kept.log && git add kept.log && "
      "git commit -qm two && printf '*.log\\n' > .gitignore && printf 'skip\\n' > new.log");
  const json second = create("second");
  EXPECT_EQ(git(repo, "git ls-tree --name-only " + std::string(second["commit"])), ".gitignore\na.txt\nkept.log");
}

TEST_F(CheckpointCommands, CreateAndListRefusals) {
  const auto repo = sandbox_.repository("repo");
  store_workspace(repo);
  store_workspace(sandbox_.folder("plain"), "p");
  const std::string over(121, 'x');
  EXPECT_EQ(failure(call("phase_five_create_git_checkpoint", {{"workspaceId", "w"}, {"label", " \t\n "}})),
            invalid_request);
  EXPECT_EQ(failure(call("phase_five_create_git_checkpoint", {{"workspaceId", "gone"}, {"label", over}})),
            invalid_request);
  EXPECT_EQ(create("  " + std::string(120, 'y') + "  ")["label"], std::string(120, 'y'));
  EXPECT_EQ(failure(call("phase_five_create_git_checkpoint", {{"workspaceId", "w"}, {"label", "a:b"}})), git_failed);
  EXPECT_EQ(failure(call("phase_five_create_git_checkpoint", {{"workspaceId", "p"}, {"label", "x"}})),
            not_git_repository);
  EXPECT_EQ(failure(call("phase_five_list_git_checkpoints", workspace("p"))), not_git_repository);
  EXPECT_EQ(failure(call("phase_five_list_git_checkpoints", workspace("gone"))), workspace_missing);
}

TEST_F(CheckpointCommands, ListReadsOnlyWellFormedRefsInDescendingOrder) {
  const auto repo = sandbox_.repository("repo");
  store_workspace(repo);
  EXPECT_EQ(answer("phase_five_list_git_checkpoints", workspace()), json::array());

  const json apple = create("apple");
  const json pear = create("pear");
  const std::string uuid = support::new_uuid_text();
  git(repo,
      "git update-ref refs/brindlemoor/checkpoints/x_manual_not-a-uuid HEAD && "
      "git update-ref refs/brindlemoor/checkpoints/x_other_" +
          uuid +
          " HEAD && "
          "git update-ref refs/brindlemoor/checkpoints/orange_pre-apply_" +
          uuid + " HEAD");
  store_workspace(repo / ".", "v");  // another workspace of the same repository

  const json listed = answer("phase_five_list_git_checkpoints", workspace());
  ASSERT_EQ(listed.size(), 3U);
  EXPECT_EQ(listed[0], pear);
  EXPECT_EQ(listed[1]["refName"], "refs/brindlemoor/checkpoints/orange_pre-apply_" + uuid);
  EXPECT_EQ(listed[1]["reason"], "pre-apply");
  EXPECT_EQ(listed[1]["label"], "first");  // a subject without the prefix stays whole
  EXPECT_EQ(listed[2], apple);

  const json through_other = answer("phase_five_list_git_checkpoints", workspace("v"));
  ASSERT_EQ(through_other.size(), 3U);
  EXPECT_EQ(through_other[0]["workspaceId"], "v");
  EXPECT_EQ(through_other[0]["id"], pear["id"]);
}

// The list shows the first hundred only, but creating, previewing and
// restoring find a checkpoint by its own ref.
TEST_F(CheckpointCommands, CheckpointsBeyondTheFirstHundredStayReachable) {
  const auto repo = sandbox_.repository("repo");
  store_workspace(repo);
  std::string script;
  for (int i = 0; i < 101; ++i) {
    script +=
        "create refs/brindlemoor/checkpoints/z" + std::to_string(i) + "_manual_" + support::new_uuid_text() + " HEAD\n";
  }
  std::ofstream(sandbox_.root() / "refs.txt") << script;
  git(repo, "git update-ref --stdin < ../refs.txt");

  const json early = create("a early one");
  EXPECT_EQ(early["label"], "a early one");
  EXPECT_EQ(answer("phase_five_list_git_checkpoints", workspace()).size(), 100U);
  EXPECT_EQ(preview(early["id"])["checkpoint"], early);
  const auto restored = restore(early["id"]);
  ASSERT_TRUE(restored.answer.ok) << restored.answer.json;
  EXPECT_EQ(git(repo, "git rev-parse " + std::string(restored.value()["branchName"])), early["commit"]);
}

TEST_F(CheckpointCommands, PreviewListsWhatChangedSinceTheCheckpoint) {
  const auto repo = sandbox_.repository("repo");
  git(repo, "printf 'doomed\\n' > doomed.txt && seq 1 50 > moved.txt && git add . && git commit -qm more");
  store_workspace(repo);
  const json checkpoint = create("before");
  EXPECT_EQ(preview(checkpoint["id"]), (json{{"checkpoint", checkpoint}, {"files", json::array()}}));

  git(repo,
      "printf 'changed\\n' >> README.md && rm doomed.txt && printf 'hi\\n' > 'ünï.txt' && "
      "git mv moved.txt renamed.txt");
  const std::string before = repository_state(sandbox_, repo);
  const json files = preview(checkpoint["id"])["files"];
  EXPECT_EQ(files, json::parse(R"([{"path":"README.md","status":"modified"},{"path":"doomed.txt","status":"deleted"},)"
                               R"({"path":"renamed.txt","status":"renamed"},{"path":"ünï.txt","status":"added"}])"));
  EXPECT_EQ(repository_state(sandbox_, repo), before);
}

TEST_F(CheckpointCommands, RestoreCreatesANewBranchAtTheCheckpoint) {
  const auto repo = sandbox_.repository("repo");
  store_workspace(repo);
  const json checkpoint = create("Fix Login Flow");
  git(repo, "printf 'later\\n' >> README.md");
  const std::string before = repository_state(sandbox_, repo);
  const std::string base = "brindlemoor/restore/fix-login-flow-" + std::string(checkpoint["id"]).substr(0, 8);

  const auto first = restore(checkpoint["id"]);
  ASSERT_TRUE(first.answer.ok) << first.answer.json;
  EXPECT_TRUE(first.answer.json.starts_with(R"({"branchName":")" + base + R"(","checkpoint":{"commit":)"));
  EXPECT_EQ(first.value()["checkpoint"], checkpoint);
  EXPECT_EQ(first.value()["snapshot"]["workspace"]["id"], "w");
  EXPECT_EQ(restore(checkpoint["id"]).value()["branchName"], base + "-2");
  EXPECT_EQ(restore(checkpoint["id"]).value()["branchName"], base + "-3");
  for (const auto& name : {base, base + "-2", base + "-3"}) {
    EXPECT_EQ(json(git(repo, "git rev-parse refs/heads/" + name)), checkpoint["commit"]);
  }
  EXPECT_EQ(repository_state(sandbox_, repo), before);
}

TEST_F(CheckpointCommands, RestoreRefusesBranchNamesOutsideItsNamespace) {
  const auto repo = sandbox_.repository("repo");
  store_workspace(repo);
  // Git refuses ".." in the checkpoint's own ref, so this one was made by hand.
  const std::string id = support::new_uuid_text();
  git(repo,
      "c=$(git commit-tree 'HEAD^{tree}' -m 'Brindlemoor checkpoint: v1..v2') && "
      "git update-ref refs/brindlemoor/checkpoints/dots_manual_" +
          id + " $c");
  const std::string long_name = "brindlemoor/restore/" + std::string(180, 'n');
  git(repo, "git branch " + long_name);

  const std::optional<std::string> refused[] = {
      std::nullopt,  // the default name keeps "..", which no branch may hold
      "feature/x",
      "",
      "brindlemoor/restore/a b",
      "brindlemoor/restore/a:b",
      "brindlemoor/restore/" + std::string(181, 'n'),
      long_name,  // exists, and the numbered name would be too long
  };
  for (const auto& name : refused) {
    EXPECT_EQ(failure(restore(id, name)), invalid_git_input) << name.value_or("(none)");
  }
  EXPECT_EQ(git(repo, "git for-each-ref --format='%(refname)' refs/heads"),
            "refs/heads/" + long_name + "\nrefs/heads/main");

  EXPECT_EQ(restore(id, "brindlemoor/restore/chosen").value()["branchName"], "brindlemoor/restore/chosen");
  EXPECT_EQ(failure(restore(support::new_uuid_text())), invalid_git_input);
  EXPECT_EQ(failure(call("phase_five_preview_git_checkpoint", {{"workspaceId", "w"}, {"checkpointId", "*"}})),
            invalid_git_input);
}

}  // namespace
}  // namespace brindlemoor::git
