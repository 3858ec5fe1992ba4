#pragma once
// The GitHub commands against a real database and real repositories, with
// the fake agent program linked as `gh` first on PATH: it logs each start
// and replays the recording a test writes for it.

#include "core/application_state.hpp"
#include "core/integration_services.hpp"
#include "fixtures/command_fixture.hpp"
#include "fixtures/fake_agents.hpp"
#include "git/git_test_support.hpp"
#include "github/commands.hpp"
#include "github/sign_in/sign_in_state.hpp"
#include "storage/opening/open_database.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "workspaces/records/workspace_row.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace brindlemoor::github::test {

using nlohmann::json;

inline const json request_invalid{{"code", "INVALID_ARGUMENT"}, {"message", "The integration request is invalid."}};
inline const json operation_failed{{"code", "OPERATION_FAILED"},
                                   {"message", "The integration operation could not be completed."}};

// A case of the `gh` recording: started with all the `when` words among its
// arguments, it prints `output` and exits with `exit_code`.
inline json gh_case(const std::vector<std::string>& when, const std::string& output, int exit_code = 0) {
  return {{"when", when}, {"steps", json::array({json{{"stdout", output}}, json{{"exit", exit_code}}})}};
}

class GitHubCommandTest : public ::testing::Test {
 protected:
  GitHubCommandTest() {
    auto opened = storage::open_database(data_.path());
    EXPECT_TRUE(opened);
    state_->data_dir = std::make_shared<const std::filesystem::path>(data_.path());
    state_->database = opened->database;
    state_->terminals = std::make_shared<terminals::TerminalRegistry>();
    services_->github_sign_in = std::make_shared<GitHubSignInState>();
    fixture_.manage(state_);
    fixture_.manage(services_);
    register_github_commands(fixture_.table());
    testing::install_fake_agents(bin_, {"gh"});
    record(json::object());
  }

  // The recording of `gh`: a list of steps, or {"cases": [...]}.
  void record(const json& gh) const { std::ofstream(recording_path()) << json{{"gh", gh}}.dump(); }

  // The argument lists `gh` was started with, in order.
  std::vector<json> gh_starts() const {
    std::vector<json> starts;
    for (const auto& entry : testing::read_fake_agent_log(log_path())) {
      if (entry.contains("argv")) starts.push_back(entry);
    }
    return starts;
  }

  // A visible workspace row on `folder`.
  void store_workspace(const std::filesystem::path& folder, const std::string& id = "w", bool visible = true) {
    auto row = workspace_row(folder, id);
    row.is_visible = visible;
    ASSERT_TRUE(workspaces::upsert_workspace_row(*state_->database, row));
  }
  static workspaces::WorkspaceRow workspace_row(const std::filesystem::path& folder, const std::string& id) {
    workspaces::WorkspaceRow row;
    row.id = id;
    row.path = folder.string();
    row.name = id;
    row.branch = "main";
    row.head_commit = "abc";
    row.tabs =
        json::parse(R"([{"type":"terminal","activeTerminalId":"t1","id":"tab","layout":"grid",)"
                    R"("name":"Terminals","terminals":[{"id":"t1","kind":"powershell","name":"PowerShell 1"}]}])");
    row.active_tab_id = "tab";
    row.last_opened_at = "2024-05-01T00:00:00.000Z";
    return row;
  }

  // The argument lists of the `gh` starts, in order.
  std::vector<json> gh_argument_lists() const {
    std::vector<json> lists;
    for (const auto& start : gh_starts()) lists.push_back(start["argv"]);
    return lists;
  }

  json answer(std::string_view command, json request) { return fixture_.answer(command, std::move(request)); }
  json failure(std::string_view command, json request) { return fixture_.failure(command, std::move(request)); }

  // Reads the status until `done` holds for it (the sign-in thread works on
  // its own), or fails the test after a generous wait.
  template <class Done>
  json status_when(Done done) {
    for (int attempt = 0; attempt < 3000; ++attempt) {
      auto status = answer("phase_eight_github_status", json::object());
      if (done(status)) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the status never reached the expected state";
    return json();
  }

  std::filesystem::path recording_path() const { return bin_.parent_path() / "recording.json"; }
  std::filesystem::path log_path() const { return bin_.parent_path() / "gh.log"; }

  testing::GitSandbox sandbox_;
  testing::TempDir data_;
  std::filesystem::path bin_ = data_ / "fake-bin";
  testing::ScopedEnvironment path_{"PATH", bin_.string() + ":" + std::getenv("PATH")};
  testing::ScopedEnvironment recording_{"FAKE_AGENT_RECORDING", recording_path().string()};
  testing::ScopedEnvironment log_{"FAKE_AGENT_LOG", log_path().string()};
  std::shared_ptr<core::ApplicationState> state_ = std::make_shared<core::ApplicationState>();
  std::shared_ptr<core::IntegrationServices> services_ = std::make_shared<core::IntegrationServices>();
  testing::CommandFixture fixture_;
};

}  // namespace brindlemoor::github::test
