#include "personal_agents/records/settings_files.hpp"

#include "fixtures/temp_dir.hpp"
#include "platform/file_bytes.hpp"

#include <gtest/gtest.h>

namespace brindlemoor::personal_agents {
namespace {

using nlohmann::json;

constexpr std::string_view record_agent_id = "0f8fad5b-d9cb-469f-a165-70867728950e";

std::string file_text(const std::filesystem::path& path) { return platform::read_file_bytes(path).value_or("<none>"); }

// A record whose pretty form is exactly `bytes` long.
json record_of_size(std::size_t bytes) {
  json record{{"name", ""}};
  const auto empty_size = record.dump(2).size();
  record["name"] = std::string(bytes - empty_size, 'n');
  return record;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class SettingsFiles : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::filesystem::path settings = dir / "settings.json";
};

TEST_F(SettingsFiles, WritesPrettyJsonWithMembersInByteOrder) {
  ASSERT_TRUE(write_json_file_atomically(settings, json{{"name", "Ada"}, {"Zeta", 1}, {"archived", false}}));
  EXPECT_EQ(file_text(settings), "{\n  \"Zeta\": 1,\n  \"archived\": false,\n  \"name\": \"Ada\"\n}");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsFiles, TheSizeLimitHoldsForWritingAndReading) {
  ASSERT_TRUE(write_json_file_atomically(settings, record_of_size(256'000)));
  EXPECT_EQ(read_bounded_json_file(settings), record_of_size(256'000));

  EXPECT_EQ(write_json_file_atomically(settings, record_of_size(256'001)),
            std::unexpected(std::string(
                "The saved settings limit has been reached. Shorten the content or remove unused schedules.")));
  EXPECT_EQ(read_bounded_json_file(settings), record_of_size(256'000)) << "a refused write changes nothing";

  ASSERT_TRUE(platform::write_file_bytes(settings, record_of_size(256'001).dump(2)));
  EXPECT_EQ(read_bounded_json_file(settings), std::unexpected(std::string("The saved settings are too large.")));
}

TEST_F(SettingsFiles, MissingAndBrokenFilesAreRefused) {
  const std::string unreadable = "The saved agent could not be read.";
  EXPECT_EQ(read_bounded_json_file(settings), std::unexpected(unreadable));
  EXPECT_EQ(read_bounded_json_file(dir.path()), std::unexpected(unreadable));
  EXPECT_EQ(read_group_settings(dir.path(), record_agent_id), std::unexpected(unreadable));
  for (const std::string_view broken : {"{\"name\": ", "", "{} {}"}) {
    ASSERT_TRUE(platform::write_file_bytes(settings, broken));
    EXPECT_EQ(read_bounded_json_file(settings), std::unexpected(std::string("The saved settings are invalid.")))
        << broken;
  }
}

TEST_F(SettingsFiles, AFailedReplacementKeepsTheOldContentAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(write_json_file_atomically(settings, json{{"name", "old"}}));
  // A folder standing where the record goes cannot be replaced by a file.
  const auto blocked = dir / "blocked.json";
  std::filesystem::create_directories(blocked / "inside");
  EXPECT_EQ(write_json_file_atomically(blocked, json{{"name", "new"}}),
            std::unexpected(std::string("The settings could not be saved.")));
  EXPECT_TRUE(std::filesystem::is_directory(blocked / "inside"));
  EXPECT_EQ(write_json_file_atomically(dir / "missing" / "settings.json", json::object()),
            std::unexpected(std::string("The settings could not be saved.")));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"blocked.json", "settings.json"}));
  EXPECT_EQ(read_bounded_json_file(settings), (json{{"name", "old"}}));
}

TEST_F(SettingsFiles, AnArchivedAgentIsRefusedAndOtherRecordsPassWhole) {
  const auto folder = dir / "agents" / std::string(record_agent_id);
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(write_json_file_atomically(folder / "settings.json", json{{"id", record_agent_id}, {"archived", true}}));
  EXPECT_EQ(read_agent_settings(dir.path(), "{0F8FAD5B-D9CB-469F-A165-70867728950E}"),
            std::unexpected(std::string("This agent is archived.")));
  ASSERT_TRUE(write_json_file_atomically(folder / "settings.json", json{{"archived", false}, {"extra", 1}}));
  EXPECT_EQ(read_agent_settings(dir.path(), record_agent_id), (json{{"archived", false}, {"extra", 1}}));
  ASSERT_TRUE(write_json_file_atomically(folder / "settings.json", json::array({1})));
  EXPECT_EQ(read_agent_settings(dir.path(), record_agent_id), json::array({1}));
  EXPECT_EQ(read_agent_settings(dir.path(), "6ba7b810-9dad-11d1-80b4-00c04fd430c8"),
            std::unexpected(std::string("The agent identifier is invalid.")));
}

}  // namespace
}  // namespace brindlemoor::personal_agents
