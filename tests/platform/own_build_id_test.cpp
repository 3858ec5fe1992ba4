#include "platform/process/own_build_id.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace brindlemoor::platform {
namespace {

// The id the linker wrote, as the system's own tool reads it from the file.
std::string build_id_in_file() {
  const std::string command = "readelf -n /proc/" + std::to_string(::getpid()) + "/exe 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  ::pclose(pipe);
  const auto at = output.find("Build ID: ");
  if (at == std::string::npos) return {};
  std::istringstream rest(output.substr(at + 10));
  std::string id;
  rest >> id;
  return id;
}

TEST(OwnBuildId, IsTheIdTheLinkerWroteIntoTheExecutable) {
  const std::string expected = build_id_in_file();
  if (expected.empty()) GTEST_SKIP() << "readelf finds no build id in this executable";
  EXPECT_EQ(own_build_id(), expected);
}

}  // namespace
}  // namespace brindlemoor::platform
