#include "runs/views/run_pages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fixtures/command_fixture.hpp"
#include "run_test_support.hpp"
#include "runs/commands.hpp"
#include "support/random/uuid.hpp"

namespace brindlemoor::runs {
namespace {

using nlohmann::json;

class RunPagesTest : public test::RunStoreTest {
 protected:
  void SetUp() override {
    test::RunStoreTest::SetUp();
    run = new_run(new_task());
    fixture.manage(state);
    register_runs_commands(fixture.table());
  }

  // `count` output chunks from sequence 1, each `size` bytes of its own letter.
  void store_output(int count, int size) {
    execute(fmt::format("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
                        "INSERT INTO run_output (id, run_id, sequence, occurred_at, stream, text) "
                        "SELECT 'o' || i, ?, i, 'T', 'stdout', substr(replace(hex(zeroblob({})), '0', "
                        "char(97 + i % 26)), 1, {}) FROM n",
                        count, (size + 1) / 2, size),
            run.id);
  }

  testing::Reply page(const std::string& command, const json& request) {
    return fixture.call_request(command, request);
  }

  // Every page from the first on, asked with `limit`: the sequences of each.
  std::vector<std::vector<std::int64_t>> all_pages(const std::string& command, const std::string& key,
                                                   std::optional<int> limit) {
    std::vector<std::vector<std::int64_t>> pages;
    json request{{"runId", run.id}};
    if (limit) request["limit"] = *limit;
    while (pages.size() < 100) {
      const auto reply = page(command, request);
      EXPECT_TRUE(reply.answer.ok) << reply.answer.json;
      if (!reply.answer.ok) break;
      const json value = reply.value();
      EXPECT_EQ(value["runId"], run.id);
      auto& sequences = pages.emplace_back();
      for (const auto& row : value[key]) sequences.push_back(row["sequence"].get<std::int64_t>());
      if (value["next"].is_null()) break;
      EXPECT_EQ(value["next"], sequences.back());
      request["after"] = value["next"];
    }
    return pages;
  }

  AgentRun run;
  testing::CommandFixture fixture;
};

using Pages = std::vector<std::vector<std::int64_t>>;

std::vector<std::int64_t> from_to(std::int64_t first, std::int64_t last) {
  std::vector<std::int64_t> sequences;
  for (auto s = first; s <= last; ++s) sequences.push_back(s);
  return sequences;
}

TEST_F(RunPagesTest, PagesThroughTheWholeOutputByCountAndByBytes) {
  store_output(250, 10);
  EXPECT_EQ(all_pages("phase_seven_get_agent_run_output", "output", 100),
            (Pages{from_to(1, 100), from_to(101, 200), from_to(201, 250)}));
  EXPECT_EQ(all_pages("phase_seven_get_agent_run_output", "output", 250), (Pages{from_to(1, 250)}));
  EXPECT_EQ(all_pages("phase_seven_get_agent_run_output", "output", std::nullopt),
            (Pages{from_to(1, 100), from_to(101, 200), from_to(201, 250)}));

  // Chunks of 600 KiB: a page ends with the one that brings it past 1 MiB.
  execute("DELETE FROM run_output");
  store_output(5, 600 * 1024);
  EXPECT_EQ(all_pages("phase_seven_get_agent_run_output", "output", 500),
            (Pages{from_to(1, 2), from_to(3, 4), from_to(5, 5)}));
  const auto first = page("phase_seven_get_agent_run_output", {{"runId", run.id}, {"limit", 1}}).value();
  EXPECT_EQ(first["output"][0]["text"].get<std::string>(), std::string(600 * 1024, 'b'));
  EXPECT_EQ(first["output"][0]["stream"], "stdout");
}

TEST_F(RunPagesTest, PagesThroughTheWholeEventsWithTheirPayloads) {
  execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "
      "INSERT INTO agent_run_events (id, run_id, sequence, occurred_at, kind, text, payload_json) "
      "SELECT 'e' || i, ?, i, 'T', 'assistant-delta', 'said ' || i, json_object('n', i) FROM n",
      run.id);
  EXPECT_EQ(all_pages("phase_seven_get_agent_run_events", "events", 20),
            (Pages{from_to(1, 20), from_to(21, 30)}));
  const auto last =
      page("phase_seven_get_agent_run_events", {{"runId", run.id}, {"after", 29}}).value();
  ASSERT_EQ(last["events"].size(), 1U);
  EXPECT_EQ(last["events"][0]["text"], "said 30");
  EXPECT_EQ(last["events"][0]["payload"], (json{{"n", 30}}));
  EXPECT_EQ(last["next"], nullptr);
}

TEST_F(RunPagesTest, RefusesWhatNamesNoPageAndAnswersARunWithoutRowsEmpty) {
  const json invalid{{"code", "INVALID_ARGUMENT"}, {"message", "The agent request is invalid."}};
  struct Case {
    json request;
    json failure;
  };
  const std::vector<Case> cases = {
      {{{"runId", "not-a-run"}}, invalid},
      {{{"runId", run.id}, {"limit", 0}}, invalid},
      {{{"runId", run.id}, {"limit", run_page_max_limit + 1}}, invalid},
      {{{"runId", support::new_uuid_text()}},
       {{"code", "NOT_FOUND"}, {"message", "The requested task or agent run no longer exists."}}},
  };
  for (const std::string command : {"phase_seven_get_agent_run_output", "phase_seven_get_agent_run_events"}) {
    for (const auto& c : cases) {
      const auto reply = page(command, c.request);
      EXPECT_FALSE(reply.answer.ok) << command << " " << c.request.dump();
      EXPECT_EQ(reply.value(), c.failure) << command << " " << c.request.dump();
    }
    const auto empty = page(command, {{"runId", run.id}});
    ASSERT_TRUE(empty.answer.ok) << empty.answer.json;
    EXPECT_EQ(empty.value()["next"], nullptr);
    EXPECT_EQ(page(command, {{"limit", 5}}).plain_failure(),
              fmt::format("invalid args `request` for command `{}`: missing field `runId`", command));
  }
}

}  // namespace
}  // namespace brindlemoor::runs
