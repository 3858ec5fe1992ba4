#include "storage/tables/lifecycle_rows.hpp"

#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemoor::storage {
namespace {

using runs::KilnmarkCheckStatus;

// Every reader as "did the text read, and as which ordinal".
using WordReader = std::function<std::expected<std::size_t, std::string>(std::string_view)>;

template <class E>
WordReader ordinal_of(WordResult<E> (*parse)(std::string_view)) {
  return [parse](std::string_view text) -> std::expected<std::size_t, std::string> {
    auto read = parse(text);
    if (!read) return std::unexpected(read.error());
    return static_cast<std::size_t>(*read);
  };
}

struct WordTable {
  std::string_view name;
  WordReader read;
  std::span<const std::string_view> words;
};

const std::vector<WordTable>& word_tables() {
  static const std::vector<WordTable> tables{
      {"task status", ordinal_of(parse_task_status_text), task_status_words},
      {"run status", ordinal_of(parse_agent_run_status_text), agent_run_status_words},
      {"kilnmark status", ordinal_of(parse_kilnmark_status_text), kilnmark_status_words},
      {"output stream", ordinal_of(parse_run_output_stream_text), events::run_output_stream_words},
      {"event kind", ordinal_of(parse_canonical_event_kind_text), events::canonical_event_kind_words},
      {"agent kind", ordinal_of(parse_agent_kind_text), agents::agent_kind_identifiers},
  };
  return tables;
}

TEST(StoredWords, EveryWordReadsAsTheMemberAtItsPosition) {
  for (const auto& table : word_tables()) {
    for (std::size_t i = 0; i < table.words.size(); ++i) {
      EXPECT_EQ(table.read(table.words[i]), i) << table.name << ": " << table.words[i];
    }
  }
  EXPECT_EQ(parse_kilnmark_status_text("not-run"), KilnmarkCheckStatus::NotRun);
}

TEST(StoredWords, OnlyTheExactWholeWordReads) {
  struct Case {
    std::string_view table;
    std::string_view text;
  };
  const Case refused[] = {
      {"kilnmark status", "not_run"},
      {"kilnmark status", "Not-run"},
      {"kilnmark status", "NOT-RUN"},
      {"kilnmark status", " not-run"},
      {"kilnmark status", "not-run\n"},
      {"kilnmark status", "\"not-run\""},
      {"kilnmark status", "{\"not-run\":null}"},
      {"kilnmark status", "0"},
      {"kilnmark status", ""},
      {"task status", "Queued"},
      {"task status", "preparing"},  // a run status, not a task status
      {"run status", "done"},
      {"output stream", "STDOUT"},
      {"event kind", "assistant_delta"},
      {"event kind", "assistantDelta"},
      {"agent kind", "Claude"},
      {"agent kind", "command_code"},
  };
  for (const auto& c : refused) {
    const auto& table = *std::ranges::find(word_tables(), c.table, &WordTable::name);
    EXPECT_FALSE(table.read(c.text)) << c.table << ": \"" << c.text << '"';
  }
  EXPECT_EQ(parse_kilnmark_status_text("Not-run").error(),
            "unknown variant `Not-run`, expected one of `not-run`, `running`, `passed`, `failed`, `stale`, "
            "`cancelled`");
}

// A row of literal SQL values, such as "'text'", "7", "12.0" or "NULL".
using Row = std::vector<std::string>;

Row with(Row row, std::size_t position, std::string literal) {
  row.at(position) = std::move(literal);
  return row;
}

const Row task_row{"'2024-05-01T10:00:00.000Z'", "'task-1'", "'Fix the build'", "'running'", "NULL",
                   "'2024-05-01T10:05:00.000Z'", "'ws-1'"};
const Row run_row{"'run-1'",
                  "'task-1'",
                  "'command-code'",
                  "'preparing'",
                  "'bm/run-1'",
                  "'/wt/run-1'",
                  "'abc123'",
                  "NULL",
                  "NULL",
                  "'model-x'",
                  "NULL",
                  "'high'",
                  "0",
                  "2",
                  "NULL",
                  "-1",
                  "'2024-05-01T10:01:00.000Z'",
                  "NULL"};
const Row output_row{"'run-1'", "'out-1'", "'2024-05-01T10:01:00.000Z'", "4", "'system'", "'hello'"};
const Row event_row{"'ev-1'",
                    "'run-1'",
                    "9",
                    "'2024-05-01T10:01:00.000Z'",
                    "'assistant-delta'",
                    "'item'",
                    "NULL",
                    "'assistant'",
                    "NULL",
                    "'Hi'",
                    "NULL",
                    "'{}'"};
const Row verification_row{"'run-1'", "'stale'", "'fp'", "'2024-05-01T10:02:00.000Z'", "NULL"};
const Row check_row{"'run-1'", "'lint'", "'Lint'", "'make lint'", "2", "'not-run'", "NULL", "NULL", "0", "NULL", "''"};

class StoredRows : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(dir / "rows.sqlite");
    ASSERT_TRUE(opened);
    connection = std::move(*opened);
  }

  // Prepares "SELECT <row>" positioned on its one row.
  Statement select(const Row& row) {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < row.size(); ++i) sql += (i > 0 ? ", " : "") + row[i];
    auto statement = connection->prepare(sql);
    EXPECT_TRUE(statement) << sql;
    EXPECT_TRUE(statement->step().value_or(false)) << sql;
    return std::move(*statement);
  }

  testing::TempDir dir;
  std::unique_ptr<Connection> connection;
};

TEST_F(StoredRows, DecodeEveryColumnByPosition) {
  auto task = decode_task_row(select(task_row));
  ASSERT_TRUE(task) << task.error().detail;
  EXPECT_EQ(task->created_at, "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(task->id, "task-1");
  EXPECT_EQ(task->status, runs::TaskStatus::Running);
  EXPECT_EQ(task->team_run_id, std::nullopt);
  EXPECT_EQ(task->workspace_id, "ws-1");
  EXPECT_EQ(decode_task_row(select(with(task_row, 4, "''")))->team_run_id, "");

  auto run = decode_agent_run_row(select(run_row));
  ASSERT_TRUE(run) << run.error().detail;
  EXPECT_EQ(run->agent, agents::AgentKind::CommandCode);
  EXPECT_EQ(run->status, runs::AgentRunStatus::Preparing);
  EXPECT_EQ(run->model, "model-x");
  EXPECT_EQ(run->provider_id, std::nullopt);
  EXPECT_FALSE(run->unread);
  EXPECT_TRUE(run->needs_input);  // stored 2: any non-zero value is set
  EXPECT_EQ(run->pid, std::nullopt);
  EXPECT_EQ(run->exit_code, -1);
  EXPECT_EQ(run->finished_at, std::nullopt);

  auto output = decode_run_output_row(select(output_row));
  ASSERT_TRUE(output) << output.error().detail;
  EXPECT_EQ(output->run_id, "run-1");
  EXPECT_EQ(output->chunk.id, "out-1");
  EXPECT_EQ(output->chunk.sequence, 4);
  EXPECT_EQ(output->chunk.stream, events::RunOutputStream::System);

  auto event = decode_run_event_row(select(event_row));
  ASSERT_TRUE(event) << event.error().detail;
  EXPECT_EQ(event->run_id, "run-1");
  EXPECT_EQ(event->kind, events::CanonicalEventKind::AssistantDelta);
  EXPECT_EQ(event->turn_id, std::nullopt);
  EXPECT_EQ(event->role, "assistant");
  EXPECT_EQ(event->payload, nlohmann::json::object());

  auto verification = decode_kilnmark_verification_row(select(verification_row));
  ASSERT_TRUE(verification) << verification.error().detail;
  EXPECT_EQ(verification->status, KilnmarkCheckStatus::Stale);
  EXPECT_EQ(verification->finished_at, std::nullopt);

  auto check = decode_kilnmark_check_row(select(check_row));
  ASSERT_TRUE(check) << check.error().detail;
  EXPECT_EQ(check->run_id, "run-1");
  EXPECT_TRUE(check->check.required);
  EXPECT_EQ(check->check.status, KilnmarkCheckStatus::NotRun);
  EXPECT_EQ(check->check.exit_code, 0);
  EXPECT_EQ(check->check.duration_ms, std::nullopt);
}

TEST_F(StoredRows, PayloadIsAnObjectWithWhiteSpaceAroundAndTheLastOfARepeatedKey) {
  auto event = decode_run_event_row(select(with(event_row, 11, "' \n{\"b\":1,\"a\":2,\"a\":3} \t'")));
  ASSERT_TRUE(event) << event.error().detail;
  EXPECT_EQ(event->payload, (nlohmann::json{{"a", 3}, {"b", 1}}));
}

TEST_F(StoredRows, ARowWithOneUnreadableColumnFailsAsUnavailableStorage) {
  using Decode = std::function<StorageResult<void>(const Statement&)>;
  auto discard = [](auto decode) -> Decode {
    return [decode](const Statement& row) -> StorageResult<void> {
      auto decoded = decode(row, DecodeFailure::sqlite);
      if (!decoded) return std::unexpected(decoded.error());
      return {};
    };
  };
  const Decode task = discard(decode_task_row), run = discard(decode_agent_run_row),
               output = discard(decode_run_output_row), event = discard(decode_run_event_row),
               verification = discard(decode_kilnmark_verification_row), check = discard(decode_kilnmark_check_row);
  struct Case {
    std::string_view what;
    Decode decode;
    Row row;
  };
  const Case cases[] = {
      {"task status in another case", task, with(task_row, 3, "'Running'")},
      {"integer in a text column", task, with(task_row, 0, "20240501")},
      {"NULL in a text column", task, with(task_row, 1, "NULL")},
      {"a column missing", task, Row(task_row.begin(), task_row.end() - 1)},
      {"NULL flag", run, with(run_row, 13, "NULL")},
      {"text flag", run, with(run_row, 12, "'1'")},
      {"real pid", run, with(run_row, 14, "12.0")},
      {"agent in another case", run, with(run_row, 2, "'Claude'")},
      {"real sequence", output, with(output_row, 3, "4.5")},
      {"unknown stream", output, with(output_row, 4, "'stdin'")},
      {"event kind with underscore", event, with(event_row, 4, "'assistant_delta'")},
      {"array payload", event, with(event_row, 11, "'[]'")},
      {"empty payload", event, with(event_row, 11, "''")},
      {"null payload", event, with(event_row, 11, "'null'")},
      {"string payload", event, with(event_row, 11, "'\"{}\"'")},
      {"payload followed by text", event, with(event_row, 11, "'{} x'")},
      {"payload followed by a brace", event, with(event_row, 11, "'{}}'")},
      {"NULL payload", event, with(event_row, 11, "NULL")},
      {"verification status with underscore", verification, with(verification_row, 1, "'not_run'")},
      {"check status with upper-case initial", check, with(check_row, 5, "'Not-run'")},
      {"NULL required", check, with(check_row, 4, "NULL")},
  };
  for (const auto& c : cases) {
    auto decoded = c.decode(select(c.row));
    if (decoded) {
      ADD_FAILURE() << c.what << " was read";
      continue;
    }
    EXPECT_EQ(format_storage_error(decoded.error()), "storage is unavailable") << c.what;
  }
}

}  // namespace
}  // namespace brindlemoor::storage
