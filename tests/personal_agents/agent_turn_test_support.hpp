#pragma once
// Turns of agents on the fake runtimes: each test writes the runtime's side
// of the conversation as a recording, sends a message through the command,
// and reads what the runtime was sent from the fake's log.

#include "agent_command_test_support.hpp"
#include "fixtures/eventually.hpp"
#include "personal_agents/runtime/acp_session.hpp"
#include "personal_agents/turns/chat_rows.hpp"
#include "personal_agents/turns/chat_transcript.hpp"
#include "platform/file_bytes.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <vector>

namespace brindlemoor::personal_agents::test {

// The runtime's answers, by the id of the request received last.
inline json answer(json result) { return json{{"send", {{"jsonrpc", "2.0"}, {"id", "$id"}, {"result", result}}}}; }
inline json receive() { return json{{"receive", true}}; }
inline json update(json body) {
  return json{
      {"send",
       {{"jsonrpc", "2.0"}, {"method", "session/update"}, {"params", {{"sessionId", "s1"}, {"update", body}}}}}};
}
inline json chunk(std::string_view text) {
  return update({{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", text}}}});
}
// initialize and session/new answered, the prompt received.
inline json handshake(json initialize_result = json{{"protocolVersion", 1}}) {
  return json::array({receive(), answer(std::move(initialize_result)), receive(),
                      answer({{"sessionId", "s1"}, {"models", {{"currentModelId", "m1"}}}}), receive()});
}
inline json then(json steps, std::initializer_list<json> more) {
  for (const auto& step : more) steps.push_back(step);
  return steps;
}

class AgentTurnTest : public AgentCommandTest {
 protected:
  AgentTurnTest() {
    install_fake_runtime(environment.bin, "hermes");
    install_fake_runtime(environment.bin, "goose");
    service->message_observer = std::make_shared<const AgentMessageObserver>(
        [this](std::string_view agent, const std::optional<std::string>&, const json& row) {
          std::lock_guard lock(observed_mutex);
          observed.push_back({std::string(agent), row});
        });
    service->clock = [this] { return std::chrono::steady_clock::now() + clock_offset.load(); };
  }

  std::filesystem::path agent_folder(std::string_view id) const { return data / "agents" / std::string(id); }

  void write_agent(std::string_view id, json record) {
    record["id"] = id;
    std::filesystem::create_directories(agent_folder(id) / "files");
    ASSERT_TRUE(platform::write_file_bytes(agent_folder(id) / "settings.json", record.dump()));
  }

  // Every runtime started replays `steps`.
  void play(const json& steps) {
    const auto file = dir / "recording.json";
    ASSERT_TRUE(platform::write_file_bytes(file, json{{"*", steps}}.dump()));
    environment.set("FAKE_AGENT_RECORDING", file.string());
  }

  json send(std::string_view id, std::string_view message = "hello") {
    return call({{"operation", "send"}, {"id", id}, {"message", message}});
  }

  bool idle(std::string_view id) {
    auto workers = service->agent_workers->lock();
    return workers.find(id) == nullptr;
  }

  // Sends and waits until the agent is idle again.
  void run_turn(std::string_view id, std::string_view message = "hello") {
    ASSERT_EQ(send(id, message), json({{"ok", nullptr}}));
    ASSERT_TRUE(testing::eventually([&] { return idle(id); }));
  }

  std::vector<json> transcript(std::string_view id) {
    return read_chat_transcript(agent_folder(id) / chat_file_name).value_or(std::vector<json>{});
  }

  // The protocol messages the runtimes read, in order.
  std::vector<json> runtime_input() {
    std::vector<json> input;
    for (auto& record : testing::read_fake_agent_log(dir / "agent-log.jsonl")) {
      if (record.contains("input") && record["input"].is_string()) {
        // What a final readAll took: one message per line.
        std::istringstream lines(record["input"].get<std::string>());
        for (std::string line; std::getline(lines, line);) {
          if (!line.empty()) input.push_back(json::parse(line, nullptr, false));
        }
      } else if (record.contains("input")) {
        input.push_back(record["input"]);
      }
    }
    return input;
  }
  bool runtime_read(std::string_view method) {
    for (const auto& message : runtime_input()) {
      if (message.value("method", "") == method) return true;
    }
    return false;
  }

  std::optional<json> record_field(std::string_view id, auto read) {
    auto workers = service->agent_workers->lock();
    auto* record = workers.find(id);
    return record == nullptr ? std::nullopt : std::optional<json>(read(*record));
  }

  std::mutex observed_mutex;
  std::vector<std::pair<std::string, json>> observed;
  std::atomic<std::chrono::steady_clock::duration> clock_offset{std::chrono::steady_clock::duration::zero()};
};

}  // namespace brindlemoor::personal_agents::test
