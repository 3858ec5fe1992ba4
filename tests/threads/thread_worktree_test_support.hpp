#pragma once
// Threads of a real Git workspace: a repository on branch "main" with one
// commit of "app.txt", stored as the test workspace's folder.

#include <filesystem>
#include <string>
#include <string_view>

#include "git/git_test_support.hpp"
#include "threads/thread_test_support.hpp"

namespace brindlemoor::threads::test {

namespace fs = std::filesystem;

class ThreadWorktreeTest : public ThreadTest {
 protected:
  ThreadWorktreeTest() {
    sandbox_.setup(workspace_, "git init -q -b main && printf 'one\\n' > app.txt && git add app.txt && git commit -qm first");
    head_ = git("rev-parse HEAD");
    run_sql(fmt::format("UPDATE workspaces SET path = '{}', head_commit = '{}' WHERE id = '{}'", workspace_.string(),
                        head_, workspace_id));
  }

  json request(std::string_view agent = "codex") const {
    return {{"agent", agent}, {"tabId", terminal_tab}, {"workspaceId", workspace_id}};
  }
  std::string git(const std::string& command, const fs::path& where = {}) const {
    return sandbox_.setup(where.empty() ? workspace_ : where, "git " + command);
  }
  bool branch_exists(std::string_view prefix) const {
    return !git(fmt::format("branch --list '{}*'", prefix)).empty();
  }

  testing::GitSandbox sandbox_;
  fs::path workspace_ = sandbox_.folder("workspace");
  std::string head_;
};

}  // namespace brindlemoor::threads::test
