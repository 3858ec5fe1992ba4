#include "personal_agents/records/agent_files.hpp"

#include "agent_command_test_support.hpp"
#include "platform/file_bytes.hpp"
#include "support/encoding/base64.hpp"

#include <gtest/gtest.h>

#include <algorithm>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::personal_agents::files_test {

using nlohmann::json;
using test::failed;

constexpr std::string_view agent_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view choose_inside = "Choose a file inside this agent's files folder.";
constexpr std::string_view outside = "The file is outside this agent's folder.";

class AgentFiles : public test::AgentCommandTest {
 protected:
  AgentFiles() {
    std::filesystem::create_directories(files);
    EXPECT_TRUE(platform::write_file_bytes(agent / "settings.json", json{{"id", agent_id}}.dump()));
  }

  void put(const std::string& relative, std::string_view bytes) {
    std::filesystem::create_directories((files / relative).parent_path());
    ASSERT_TRUE(platform::write_file_bytes(files / relative, bytes));
  }

  json read(json path) { return call({{"operation", "read"}, {"id", agent_id}, {"path", std::move(path)}}); }
  json list() { return call({{"operation", "files"}, {"id", agent_id}}); }

  std::filesystem::path agent = data / "agents" / std::string(agent_id);
  std::filesystem::path files = agent / "files";
};

TEST_F(AgentFiles, FilesComeBackAsTextOrBaseSixtyFourByTheirExtension) {
  const std::string png(8'388'608, '\x89');
  struct Case {
    std::string path;
    std::string bytes;
    json answer;
  };
  const Case cases[] = {
      {"notes/a.txt", "hello", {{"content", "hello"}, {"mime", "text/plain"}, {"binary", false}}},
      {"x.svg", "<svg/>", {{"content", "<svg/>"}, {"mime", "text/plain"}, {"binary", false}}},
      {"PIC.PNG", "\x89PNG", {{"content", "iVBORw=="}, {"mime", "image/png"}, {"binary", true}}},
      {"doc.pdf", "%PDF", {{"content", "JVBERg=="}, {"mime", "application/pdf"}, {"binary", true}}},
      {"photo.JpEg", "ab", {{"content", "YWI="}, {"mime", "image/jpeg"}, {"binary", true}}},
      {"latin1.txt", "caf\xE9", {{"content", ""}, {"mime", "application/octet-stream"}, {"binary", true}}},
      {"nul.md", std::string("a\0b", 3), {{"content", ""}, {"mime", "application/octet-stream"}, {"binary", true}}},
      {"big.png", png, {{"content", support::encode_standard_base64(png)}, {"mime", "image/png"}, {"binary", true}}},
  };
  for (const auto& test : cases) {
    put(test.path, test.bytes);
    EXPECT_EQ(read(test.path), (json{{"ok", test.answer}})) << test.path;
  }
  put("bigger.png", png + "x");
  EXPECT_EQ(read("bigger.png"), failed("Open files larger than 8 MB from the agent's folder."));
}

TEST_F(AgentFiles, OnlyPlainNamesThatEndOnAFileInsideAreRead) {
  put("a/b.txt", "b");
  put("b.txt", "b");
  const auto secret = dir / "secret.txt";
  ASSERT_TRUE(platform::write_file_bytes(secret, "secret"));
  std::filesystem::create_symlink(secret, files / "escape.txt");
  std::filesystem::create_directory_symlink(dir.path(), files / "up");
  std::filesystem::create_symlink(files / "b.txt", files / "inner.txt");
  struct Case {
    json path;
    std::string message;
  };
  const Case cases[] = {
      {"a/../b.txt", std::string(choose_inside)},  {"a\\b.txt", std::string(choose_inside)},
      {"c:x", std::string(choose_inside)},         {"", std::string(choose_inside)},
      {nullptr, std::string(choose_inside)},       {"./b.txt", std::string(choose_inside)},
      {"/b.txt", std::string(choose_inside)},      {std::string("b.txt\0", 6), std::string(choose_inside)},
      {"missing.txt", "The file does not exist."}, {"a", std::string(outside)},
      {"escape.txt", std::string(outside)},        {"up/secret.txt", std::string(outside)},
  };
  for (const auto& test : cases) EXPECT_EQ(read(test.path), failed(test.message)) << test.path;
  EXPECT_EQ(read("inner.txt")["ok"]["content"], "b");
  EXPECT_EQ(read("a//b.txt")["ok"]["content"], "b");
  EXPECT_EQ(list(), (json{{"ok", json::array({"a/b.txt", "b.txt"})}}));
}

TEST_F(AgentFiles, TheListStopsAtFiveHundredPathsAndSixFoldersDown) {
  put("d1/d2/d3/d4/d5/d6/deep.txt", "");
  put("d1/d2/d3/d4/d5/d6/d7/deeper.txt", "");
  EXPECT_EQ(list(), (json{{"ok", json::array({"d1/d2/d3/d4/d5/d6/deep.txt"})}}));
  for (int i = 0; i < 600; ++i) put("many/" + std::to_string(i) + ".txt", "");
  const auto listed = list()["ok"];
  ASSERT_EQ(listed.size(), 500U);
  EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
}

TEST_F(AgentFiles, AnAgentThatCannotBeReadShowsNoFiles) {
  const json archived{{"id", agent_id}, {"archived", true}};
  ASSERT_TRUE(platform::write_file_bytes(agent / "settings.json", archived.dump()));
  EXPECT_EQ(list(), failed("This agent is archived."));
  EXPECT_EQ(read("MEMORY.md"), failed("This agent is archived."));
  EXPECT_EQ(call({{"operation", "files"}, {"id", "not an id"}}), failed("The agent identifier is invalid."));
  EXPECT_EQ(call({{"operation", "read"}, {"id", "6ba7b810-9dad-41d1-80b4-00c04fd430c8"}, {"path", "x"}}),
            failed("The saved agent could not be read."));
}

}  // namespace brindlemoor::personal_agents::files_test
