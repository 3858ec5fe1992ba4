// A second program started on a data folder in use exits at once, names the
// program that holds the folder, and changes nothing: the first's run goes
// on, and its state files stay as they were.

#include "running_app.hpp"

#include "fixtures/eventually.hpp"
#include "fixtures/fake_agents.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process/cancel_flag.hpp"
#include "platform/process/captured_process.hpp"
#include "storage/engine/database.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace brindlemoor::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string state_file_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The member `key` of the object anywhere in `value` whose "id" is `id`.
std::optional<json> member_of(const json& value, const std::string& id, const std::string& key) {
  if (value.is_object() && value.value("id", json()) == id && value.contains(key)) return value[key];
  if (!value.is_structured()) return std::nullopt;
  for (const auto& element : value) {
    if (auto found = member_of(element, id, key)) return found;
  }
  return std::nullopt;
}

class SecondProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    install_fake_agents(home / "bin", {"claude"});
    first = std::make_unique<RunningApp>(std::vector<std::string>{}, environment);
    ASSERT_TRUE(first->started()) << first->start_line();
  }

  json call(const std::string& command, const json& request) const { return call_command(*first, command, request); }

  std::vector<std::string> column(const std::string& sql) const { return stored_column(data, sql); }

  // The id of a run whose agent waits for an answer: it runs until the test ends.
  std::string start_waiting_run() {
    const auto workspace = create_repo_workspace(*first, home.path(), data);
    if (workspace.empty()) return {};
    call("phase_seven_create_task", {{"workspaceId", workspace}, {"prompt", "Wait for input"}, {"agents", {"claude"}}});
    EXPECT_TRUE(eventually([&] { return column("SELECT id FROM agent_runs WHERE status = 'running'").size() == 1; }));
    const auto ids = column("SELECT id FROM agent_runs WHERE status = 'running'");
    return ids.size() == 1 ? ids[0] : std::string();
  }

  platform::ProcessOutput run_second() const {
    platform::ProcessInvocation invocation{.program = BM_BINARY,
                                           .arguments = {},
                                           .working_folder = home.path(),
                                           .environment = {environment.begin(), environment.end()},
                                           .time_limit = std::chrono::seconds(60),
                                           .max_output_bytes = 64 * 1024,
                                           .input = std::nullopt,
                                           .kept_output = platform::KeptOutput::first};
    const platform::CancelFlag never;
    auto ran = platform::run_captured_process(invocation, never);
    if (ran) return *ran;
    return ran.error().output;
  }

  TempDir home;
  fs::path data = home / "data";
  std::map<std::string, std::string> environment{
      {"BRINDLEMOOR_DATA_DIR", data.string()},
      {"HOME", home.path().string()},
      {"XDG_DATA_HOME", (home / "xdg-data").string()},
      {"XDG_CONFIG_HOME", (home / "xdg-config").string()},
      {"BRINDLEMOOR_SHELL_PORT", "0"},
      {"PATH", fake_agent_search_path(home / "bin") + ":/usr/bin:/bin"},
      {"FAKE_AGENT_RECORDING", (fake_agent_script().parent_path() / "runs" / "recording.json").string()}};
  std::unique_ptr<RunningApp> first;
};

TEST_F(SecondProgram, OnALiveFolderExitsAtOnceNamingTheFirstAndChangesNothing) {
  const std::string run = start_waiting_run();
  ASSERT_FALSE(run.empty());
  const std::vector<fs::path> state_files{data / "window-shell.json", data / "browser-broker.json",
                                          data / "brindlemoor.lock"};
  std::map<fs::path, std::string> before;
  for (const auto& file : state_files) before[file] = state_file_text(file);

  const auto second = run_second();
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_FALSE(second.timed_out);
  EXPECT_EQ(second.standard_output, "");
  EXPECT_EQ(second.standard_error, "Brindlemoor is already running on the data folder " + data.string() + " (pid " +
                                       std::to_string(first->pid()) + ", at " + first->url() +
                                       "/); this one leaves it as it is and exits.\n");

  for (const auto& file : state_files) EXPECT_EQ(state_file_text(file), before[file]) << file;
  EXPECT_EQ(column("SELECT status FROM agent_runs WHERE id = '" + run + "'"), std::vector<std::string>{"running"});
  const auto snapshot = first->post("phase_five_snapshot", R"({"request":{}})");
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->status, 200);
  // The run, not its terminal of the same id.
  EXPECT_EQ(member_of(json::parse(snapshot->body).value("tasks", json()), run, "status"), json("running"));

  const auto quit = first->post("resolve_main_window_close", R"({"request":{"action":"quit"}})");
  ASSERT_TRUE(quit);
  EXPECT_EQ(first->wait_for_exit(std::chrono::seconds(30)), 0);
}

}  // namespace
}  // namespace brindlemoor::testing
