#include "personal_agents/turns/chat_rows.hpp"

#include "agent_folder_test_support.hpp"
#include "support/random/uuid.hpp"
#include "support/threads/runtime.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

// A namespace of its own: the suite's files are compiled together.
namespace brindlemoor::personal_agents::chat_rows_test {

using nlohmann::json;

constexpr std::string_view agent_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view group_id = "7d444840-9dc0-41f1-9e5a-2e0e2ea7e0f3";

// An application that keeps what it was asked to send to its windows.
class RecordingApp : public ipc::AppHandle {
 public:
  RecordingApp() : ipc::AppHandle(runtime_) {}
  void emit(std::string_view event, std::string_view text, std::string_view label) override {
    std::lock_guard lock(mutex_);
    events.push_back({{"event", event}, {"payload", json::parse(text)}, {"label", label}});
  }
  std::vector<json> sent() {
    std::lock_guard lock(mutex_);
    return events;
  }

 private:
  support::Runtime runtime_{1};
  std::mutex mutex_;
  std::vector<json> events;
};

class ChatRows : public test::AgentFolderTest {
 protected:
  ChatRows() {
    write_agent(agent_id, {{"id", agent_id}, {"name", "Ada"}, {"preview", ""}});
    write_group(group_id, {{"id", group_id}, {"name", "Crew"}});
    observe_personal_agent_messages(*service, app);
  }

  std::vector<json> transcript(const std::filesystem::path& folder) const {
    std::vector<json> rows;
    const std::string text = read_text(folder / "chat.jsonl");
    std::size_t start = 0;
    while (start < text.size()) {
      const auto end = text.find('\n', start);
      rows.push_back(json::parse(text.substr(start, end - start)));
      start = end + 1;
    }
    return rows;
  }

  RecordingApp app;
};

TEST_F(ChatRows, RowsCarryTheirAuthorsIdAndNameTexts) {
  struct Case {
    const json* author;
    json id;
    json name;
  };
  const json full = {{"id", "a-1"}, {"name", "Ada"}};
  const json odd = {{"id", 5}};
  const Case cases[] = {{nullptr, nullptr, nullptr}, {&full, "a-1", "Ada"}, {&odd, "", ""}};
  for (const auto& test : cases) {
    const json row = make_chat_row("user", "hi", test.author);
    EXPECT_TRUE(support::is_uuid_v4(row["id"].get<std::string>()));
    EXPECT_EQ(row["role"], "user");
    EXPECT_EQ(row["text"], "hi");
    EXPECT_TRUE(row["createdAt"].is_string());
    EXPECT_EQ(row["authorId"], test.id);
    EXPECT_EQ(row["authorName"], test.name);
  }
}

TEST_F(ChatRows, ARecordedRowReachesBothTranscriptsBothRecordsAndTheWindows) {
  // 161 characters of two bytes each: the preview keeps 160 characters.
  std::string text;
  for (int i = 0; i < 161; ++i) text += "\u00e9";
  const json agent = read_json(agent_folder(agent_id) / "settings.json");
  const json row = make_chat_row("assistant", text, &agent);
  ASSERT_TRUE(record_chat_row(*service, data, agent_id, std::string(group_id), row));

  EXPECT_EQ(transcript(agent_folder(agent_id)), std::vector<json>{row});
  EXPECT_EQ(transcript(group_folder(group_id)), std::vector<json>{row});
  // Members in ascending order of their names, one compact row per line.
  EXPECT_EQ(read_text(agent_folder(agent_id) / "chat.jsonl"), row.dump() + "\n");
  const std::string preview = text.substr(0, 320);
  for (const auto& settings : {agent_folder(agent_id) / "settings.json", group_folder(group_id) / "settings.json"}) {
    const json record = read_json(settings);
    EXPECT_EQ(record["preview"], preview) << settings;
    EXPECT_EQ(record["updatedAt"], row["createdAt"]) << settings;
  }
  EXPECT_EQ(app.sent(), (std::vector<json>{{{"event", "personal-agent-message"},
                                            {"payload", {{"agentId", agent_id}, {"groupId", group_id}, {"entry", row}}},
                                            {"label", ""}}}));

  // Without a group only the agent's side is written, and `groupId` is null.
  const json second = make_chat_row("user", "short");
  ASSERT_TRUE(record_chat_row(*service, data, agent_id, std::nullopt, second));
  EXPECT_EQ(transcript(agent_folder(agent_id)), (std::vector<json>{row, second}));
  EXPECT_EQ(transcript(group_folder(group_id)), std::vector<json>{row});
  EXPECT_EQ(read_json(agent_folder(agent_id) / "settings.json")["preview"], "short");
  EXPECT_EQ(app.sent().back()["payload"], (json{{"agentId", agent_id}, {"groupId", nullptr}, {"entry", second}}));
}

TEST_F(ChatRows, AnArchivedAgentKeepsTheRowButFailsAndNobodyIsTold) {
  write_agent(agent_id, {{"id", agent_id}, {"archived", true}, {"preview", "old"}});
  const json row = make_chat_row("user", "hello");
  EXPECT_EQ(record_chat_row(*service, data, agent_id, std::nullopt, row),
            AgentResult<void>(std::unexpected(std::string("This agent is archived."))));
  EXPECT_EQ(transcript(agent_folder(agent_id)), std::vector<json>{row});
  EXPECT_EQ(read_json(agent_folder(agent_id) / "settings.json")["preview"], "old");
  EXPECT_TRUE(app.sent().empty());

  // A record that is not an object cannot take the preview.
  ASSERT_TRUE(platform::write_file_bytes(agent_folder(agent_id) / "settings.json", "[]"));
  EXPECT_EQ(record_chat_row(*service, data, agent_id, std::nullopt, row),
            AgentResult<void>(std::unexpected(std::string("The saved settings are invalid."))));
  EXPECT_EQ(read_text(agent_folder(agent_id) / "settings.json"), "[]");

  // A missing group fails after the agent's side is done, again without an event.
  write_agent(agent_id, {{"id", agent_id}});
  EXPECT_FALSE(record_chat_row(*service, data, agent_id, std::string("not a group"), row));
  EXPECT_EQ(transcript(agent_folder(agent_id)).size(), 3U);
  EXPECT_TRUE(app.sent().empty());
}

TEST_F(ChatRows, ARowThatIsNotUtf8IsNotWritten) {
  json row = make_chat_row("user", "x");
  row["text"] = std::string("\xff");
  EXPECT_EQ(append_chat_row(agent_folder(agent_id) / "chat.jsonl", row),
            AgentResult<void>(std::unexpected(std::string("The message could not be encoded."))));
  EXPECT_EQ(read_text(agent_folder(agent_id) / "chat.jsonl"), "");
}

}  // namespace brindlemoor::personal_agents::chat_rows_test
