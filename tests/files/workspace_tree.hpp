#pragma once
// A workspace folder inside a temporary folder, with neighbours outside it to
// aim links at.

#include "files/workspace/workspace_paths.hpp"
#include "fixtures/temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace brindlemoor::files {

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WorkspaceTree : public ::testing::Test {
 protected:
  WorkspaceTree() {
    std::filesystem::create_directories(folder());
    std::filesystem::create_directories(sibling());
  }

  // The workspace, and a sibling whose name starts with the workspace's.
  std::filesystem::path folder() const { return temp_.path() / "ws"; }
  std::filesystem::path sibling() const { return temp_.path() / "ws-sibling"; }

  std::filesystem::path file(std::string_view relative, std::string_view bytes = "text") const {
    auto path = folder() / relative;
    write_bytes(path, bytes);
    return path;
  }
  void link(std::string_view relative, const std::filesystem::path& target) const {
    std::filesystem::create_directories((folder() / relative).parent_path());
    std::filesystem::create_symlink(target, folder() / relative);
  }

  WorkspaceRoot root() const {
    auto root = resolve_workspace_root(folder());
    EXPECT_TRUE(root.has_value());
    return std::move(*root);
  }

  testing::TempDir temp_;
};

}  // namespace brindlemoor::files
