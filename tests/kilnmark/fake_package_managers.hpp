#pragma once
// The fake npm, pnpm, yarn and bun of fixtures/package_managers placed first
// on PATH (before the system's folders, so that no real package manager is
// ever found), with what each start logged and the steps the test scripts.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_test_support.hpp"

namespace brindlemoor::runs::test {

inline std::filesystem::path fake_package_manager_script() {
  if (const char* fixtures = std::getenv("BM_FIXTURES")) {
    return std::filesystem::path(fixtures) / "package_managers" / "fake_package_manager.sh";
  }
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / "package_managers" /
         "fake_package_manager.sh";
}

// One start of a fake, as it logged it.
struct FakePackageManagerStart {
  std::string program;
  std::string arguments;  // joined by spaces
  std::string folder;
  std::string ci;
  std::string no_color;
  std::string pid;
};

class FakePackageManagers {
 public:
  explicit FakePackageManagers(const std::filesystem::path& folder,
                               std::initializer_list<std::string_view> names = {"npm", "pnpm", "yarn", "bun"})
      : bin_(folder / "bin"), actions_(folder / "actions"), log_(folder / "package-managers.log") {
    std::filesystem::create_directories(bin_);
    std::filesystem::create_directories(actions_);
    for (const auto name : names) std::filesystem::create_symlink(fake_package_manager_script(), bin_ / name);
  }

  // What the step ("install", "ci", "lint", ...) does once logged: a shell snippet.
  void on(std::string_view step, std::string_view script) const { std::ofstream(actions_ / step) << script << "\n"; }

  std::vector<FakePackageManagerStart> starts() const {
    std::vector<FakePackageManagerStart> found;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> fields;
      std::size_t at = 0;
      for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) {
        fields.push_back(line.substr(at, tab - at));
      }
      fields.push_back(line.substr(at));
      fields.resize(6);
      found.push_back({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]});
    }
    return found;
  }

  const std::filesystem::path& bin() const { return bin_; }

 private:
  std::filesystem::path bin_;
  std::filesystem::path actions_;
  std::filesystem::path log_;
  testing::ScopedEnvironment path_{"PATH", bin_.string() + ":/usr/bin:/bin"};
  testing::ScopedEnvironment log_env_{"FAKE_PM_LOG", log_.string()};
  testing::ScopedEnvironment actions_env_{"FAKE_PM_ACTIONS", actions_.string()};
};

}  // namespace brindlemoor::runs::test
