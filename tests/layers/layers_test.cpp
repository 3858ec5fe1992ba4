#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include <unistd.h>

#include "ipc/catalogue.hpp"
#include "layers/layer_rules.hpp"

namespace brindlemoor::layers {
namespace {
namespace fs = std::filesystem;

const fs::path source_dir = fs::path(BM_SOURCE_DIR) / "src";

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

TEST(Layers, EverySourceFolderIsListedOnce) {
  const auto layers = read_layer_file(source_dir / "layers.txt");
  std::set<std::string> listed;
  for (const auto& folder : layers) {
    EXPECT_TRUE(listed.insert(folder).second) << folder << " is listed twice";
    EXPECT_TRUE(fs::is_directory(source_dir / folder)) << folder << " is listed but is not a folder of src/";
  }
  for (const auto& entry : fs::directory_iterator(source_dir)) {
    if (entry.is_directory()) {
      EXPECT_TRUE(listed.contains(entry.path().filename().string()))
          << entry.path().filename() << " is missing from src/layers.txt";
    }
  }
}

TEST(Layers, IncludesAndLinksGoOnlyDownward) {
  const auto breaches = find_upward_edges(source_dir, read_layer_file(source_dir / "layers.txt"));
  EXPECT_TRUE(breaches.empty()) << joined(breaches);
}

// Every command the catalogue calls built is bound in exactly one place, in
// the library of the folder the catalogue names as its owner; a planned one
// is bound nowhere yet.
TEST(Layers, EachBuiltCommandIsBoundInItsOwnersFolder) {
  const auto bound = find_bound_commands(source_dir);
  std::size_t built = 0;
  for (const auto& entry : ipc::catalogue()) {
    const auto it = bound.find(std::string(entry.name));
    if (entry.status == ipc::CommandStatus::planned) {
      EXPECT_TRUE(it == bound.end()) << entry.name << " is planned but bound in " << joined(it->second);
      continue;
    }
    ++built;
    ASSERT_TRUE(it != bound.end()) << entry.name << " is built but bound nowhere";
    EXPECT_EQ(it->second, std::vector<std::string>{std::string(entry.owner)}) << entry.name;
  }
  EXPECT_EQ(bound.size(), built) << "a bound name is missing from the catalogue";
}

// The checker itself, on a small tree: an include of a higher folder and a
// link to it are named with their file, line and folders; downward edges,
// includes of the own folder and of system headers pass.
TEST(Layers, NamesTheFileLineAndFoldersOfAnUpwardEdge) {
  const auto root = fs::temp_directory_path() / ("layers-test-" + std::to_string(::getpid()));
  fs::remove_all(root);
  auto write = [&](const fs::path& relative, std::string_view text) {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative) << text;
  };
  write("support/text.hpp", "#pragma once\n#include <string>\n#include \"support/other.hpp\"\n");
  write("storage/db.cpp", "#include \"support/text.hpp\"\n\n  #  include \"app/state.hpp\"\n");
  write("storage/CMakeLists.txt", "bm_library(storage DEPS bm_support bm_app bm_sqlite3)\n");
  write("app/state.hpp", "#include \"storage/db.hpp\"\n#include \"unknown/x.hpp\"\n");

  const auto breaches = find_upward_edges(root, {"support", "storage", "app"});
  fs::remove_all(root);

  EXPECT_EQ(breaches, (std::vector<std::string>{
                          (root / "storage/CMakeLists.txt").generic_string() +
                              ":1: storage links app, which is listed above it",
                          (root / "storage/db.cpp").generic_string() +
                              ":3: storage includes app, which is listed above it",
                      }));
}

}  // namespace
}  // namespace brindlemoor::layers
