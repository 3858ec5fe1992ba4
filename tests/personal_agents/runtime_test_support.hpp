#pragma once
// Fake runtimes for the personal-agent tests: the fake agent program copied
// under the runtimes' names into a folder on PATH, with HOME and the
// runtimes' own variables pointing nowhere real, so that nothing installed
// on this machine is found.

#include "fixtures/fake_agents.hpp"
#include "fixtures/temp_dir.hpp"
#include "platform/process_test_support.hpp"

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::personal_agents::test {

inline std::filesystem::path fixture_path(const std::string& relative) {
  return testing::fake_agent_script().parent_path() / relative;
}

// A copy rather than a link: a runtime is known by its canonical path, and
// the fake names itself after the file it was started as.
inline void install_fake_runtime(const std::filesystem::path& folder, std::string_view name) {
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(testing::fake_agent_script(), folder / name,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(folder / name, std::filesystem::perms::owner_all);
}

class RuntimeEnvironment {
 public:
  // `search_path` defaults to the fake runtimes' folder and Node's.
  explicit RuntimeEnvironment(const testing::TempDir& dir, std::optional<std::string> search_path = std::nullopt)
      : bin(dir / "bin"), home(dir / "home") {
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(home);
    const auto path = search_path.value_or(testing::fake_agent_search_path(bin));
    set("PATH", path);
    set("HOME", home.string());
    set("HERMES_HOME", std::nullopt);
    set("GOOSE_PATH_ROOT", std::nullopt);
    set("XDG_CONFIG_HOME", std::nullopt);
    set("FAKE_AGENT_LOG", (dir / "agent-log.jsonl").string());
    set("FAKE_AGENT_RECORDING", std::nullopt);
  }

  // Restored last first, so a variable set twice gets its first value back.
  ~RuntimeEnvironment() {
    while (!variables_.empty()) variables_.pop_back();
  }
  RuntimeEnvironment(const RuntimeEnvironment&) = delete;
  RuntimeEnvironment& operator=(const RuntimeEnvironment&) = delete;

  void set(const std::string& name, const std::optional<std::string>& value) {
    variables_.push_back(std::make_unique<testing::ScopedEnvironment>(name, value));
  }
  void use_recording(const std::string& file) {
    set("FAKE_AGENT_RECORDING", fixture_path("runtimes/" + file).string());
  }

  std::filesystem::path bin;
  std::filesystem::path home;

 private:
  std::vector<std::unique_ptr<testing::ScopedEnvironment>> variables_;
};

}  // namespace brindlemoor::personal_agents::test
