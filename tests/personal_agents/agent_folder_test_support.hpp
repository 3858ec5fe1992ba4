#pragma once
// A data folder with agents and groups written straight into it, and the
// service that turns and tools share.

#include "fixtures/temp_dir.hpp"
#include "personal_agents/personal_agent_service.hpp"
#include "platform/file_bytes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brindlemoor::personal_agents::test {

class AgentFolderTest : public ::testing::Test {
 protected:
  std::filesystem::path agent_folder(std::string_view id) const { return data / "agents" / std::string(id); }
  std::filesystem::path group_folder(std::string_view id) const { return data / "agent-groups" / std::string(id); }

  // The agent's folder with its files folder and `settings.json`.
  void write_agent(std::string_view id, const nlohmann::json& record) const {
    std::filesystem::create_directories(agent_folder(id) / "files");
    EXPECT_TRUE(platform::write_file_bytes(agent_folder(id) / "settings.json", record.dump(2)));
  }
  void write_group(std::string_view id, const nlohmann::json& record) const {
    std::filesystem::create_directories(group_folder(id));
    EXPECT_TRUE(platform::write_file_bytes(group_folder(id) / "settings.json", record.dump(2)));
  }
  static nlohmann::json read_json(const std::filesystem::path& path) {
    auto bytes = platform::read_file_bytes(path);
    EXPECT_TRUE(bytes) << path;
    return bytes ? nlohmann::json::parse(*bytes) : nlohmann::json();
  }
  static std::string read_text(const std::filesystem::path& path) {
    return platform::read_file_bytes(path).value_or(std::string());
  }

  testing::TempDir dir;
  std::filesystem::path data = dir.path();
  std::shared_ptr<PersonalAgentService> service = std::make_shared<PersonalAgentService>();
};

}  // namespace brindlemoor::personal_agents::test
