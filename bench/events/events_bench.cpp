// Agent run output to canonical events, on a generated Claude stream-JSON
// transcript of about 20 MiB in the mix a real run prints (mostly streamed
// text deltas, some tool calls with results of a few KiB, a result line per
// turn), fed in 64 KiB pieces. Side by side, medians of the rounds with
// their spread:
//   (a) the splitter, the Claude normaliser and the structured record, the
//       events built and dropped;
//   (b) (a) with the events of every piece stored together by a
//       RunEventWriter, as a run's output pump stores them, into a database
//       opened as the application opens it, in a folder on the disk the
//       build lies on (a memory file system would hide its flushes);
//   (c) the baseline: the same lines cut at line feeds and parsed with the
//       strict JSON reader.
// Goals: (a) at most 5 times (c); (b) at least 20,000 events per second.
//
// usage: events_bench [rounds] [MiB]

#include "../bench_figures.hpp"
#include "events/run_event_store.hpp"
#include "events/run_output_splitter.hpp"
#include "storage/open_database.hpp"
#include "support/json_text.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

namespace {

using namespace brindlemoor;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr std::size_t piece_bytes = 64 * 1024;
constexpr std::string_view session = "5f1c2a9e-0d7b-4c55-9a61-3a2f0c7e1b11";

// Words of a plausible answer, cycled so that the text is not one repeat.
constexpr std::string_view words[] = {"the",  "file",   "reads", "config", "before", "writing", "tests", "we",
                                      "list", "errors", "in",    "order",  "and",    "then",    "fix",   "it"};

std::string text_delta(std::size_t seed) {
  std::string text;
  for (std::size_t i = 0; i < 6; ++i) text += std::string(words[(seed * 7 + i * 3) % std::size(words)]) + " ";
  return text;
}

std::string stream_event(const json& event) {
  return json{{"type", "stream_event"},
              {"event", event},
              {"session_id", session},
              {"parent_tool_use_id", nullptr},
              {"uuid", "7d0f3c1a-5b2e-4f6a-8c9d-1e2f3a4b5c03"}}
      .dump();
}

// One turn: a streamed message, two tool calls with their results, a result.
void append_turn(std::string& out, std::size_t turn) {
  const std::string message_id = fmt::format("msg_{:06}", turn);
  out +=
      stream_event(
          {{"type", "message_start"},
           {"message", {{"id", message_id}, {"type", "message"}, {"role", "assistant"}, {"content", json::array()}}}}) +
      "\n";
  out += stream_event(
             {{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}}) +
         "\n";
  for (std::size_t delta = 0; delta < 120; ++delta) {
    out += stream_event({{"type", "content_block_delta"},
                         {"index", 0},
                         {"delta", {{"type", "text_delta"}, {"text", text_delta(turn * 131 + delta)}}}}) +
           "\n";
  }
  out += stream_event({{"type", "content_block_stop"}, {"index", 0}}) + "\n";
  out += stream_event({{"type", "message_stop"}}) + "\n";
  for (std::size_t call = 0; call < 2; ++call) {
    const std::string id = fmt::format("toolu_{:06}_{}", turn, call);
    out +=
        json{{"type", "assistant"},
             {"message",
              {{"id", message_id},
               {"role", "assistant"},
               {"content", json::array({{{"type", "tool_use"},
                                         {"id", id},
                                         {"name", "Bash"},
                                         {"input", {{"command", fmt::format("grep -rn pattern src/{}", turn)}}}}})}}},
             {"session_id", session}}
            .dump() +
        "\n";
    std::string output;
    while (output.size() < 2048 + (turn % 4) * 1024)
      output += fmt::format("src/file_{}.cpp:{}: {}\n", turn, output.size(), text_delta(turn));
    out += json{{"type", "user"},
                {"message",
                 {{"role", "user"},
                  {"content", json::array({{{"type", "tool_result"}, {"tool_use_id", id}, {"content", output}}})}}},
                {"session_id", session}}
               .dump() +
           "\n";
  }
  out += json{{"type", "result"},
              {"subtype", "success"},
              {"is_error", false},
              {"duration_ms", 1200},
              {"num_turns", turn + 1},
              {"result", "Done."},
              {"session_id", session},
              {"total_cost_usd", 0.0123},
              {"usage", {{"input_tokens", 1200}, {"output_tokens", 340}, {"cache_read_input_tokens", 9000}}}}
             .dump() +
         "\n";
}

std::string make_transcript(std::size_t bytes) {
  std::string out;
  out.reserve(bytes + 65536);
  for (std::size_t turn = 0; out.size() < bytes; ++turn) append_turn(out, turn);
  return out;
}

template <class Piece>
void feed(std::string_view transcript, Piece&& piece) {
  for (std::size_t at = 0; at < transcript.size(); at += piece_bytes) piece(transcript.substr(at, piece_bytes));
}

struct Result {
  double seconds = 0;
  std::size_t events = 0;
};

// (a), and (b) when a database is given.
Result normalise(std::string_view transcript, storage::DatabaseHandle* database) {
  events::RunOutputSplitter splitter;
  splitter.agent = agents::AgentKind::Claude;
  std::optional<events::RunEventWriter> writer;
  if (database != nullptr) writer.emplace(*database);
  Result result;
  const auto start = Clock::now();
  feed(transcript, [&](std::string_view piece) {
    splitter.pending += piece;
    const auto batch = events::normalize_run_output(splitter, "run", "2025-03-01T12:00:00.123Z");
    result.events += batch.size();
    if (writer) {
      for (const auto& stored : writer->append(batch)) {
        if (!stored) std::exit(1);
      }
    }
  });
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}

// (c)
Result baseline(std::string_view transcript) {
  std::string pending;
  Result result;
  const auto start = Clock::now();
  feed(transcript, [&](std::string_view piece) {
    pending += piece;
    std::size_t at = 0;
    for (auto end = pending.find('\n', at); end != std::string::npos; end = pending.find('\n', at)) {
      auto document = support::parse_json_document(std::string_view(pending).substr(at, end - at),
                                                   support::DuplicateKeys::keep_last);
      if (!document) std::exit(1);
      ++result.events;
      at = end + 1;
    }
    pending.erase(0, at);
  });
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}

std::shared_ptr<storage::DatabaseHandle> open_run_database(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  auto opened = storage::open_database(folder);
  if (!opened) std::exit(1);
  auto db = storage::lock_database(*opened->database);
  if (!db || !db->connection().execute_batch(
                 "INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) "
                 "VALUES ('ws', '/ws', 'ws', 'main', 'abc', '2024-05-01T00:00:00.000Z');"
                 "INSERT INTO tasks (id, workspace_id, prompt, status, created_at, updated_at) "
                 "VALUES ('task', 'ws', 'p', 'running', 'T', 'T');"
                 "INSERT INTO agent_runs (id, task_id, agent, status) VALUES ('run', 'task', 'claude', 'running');")) {
    std::exit(1);
  }
  return opened->database;
}

double mb_per_second(std::size_t bytes, double seconds) { return static_cast<double>(bytes) / 1e6 / seconds; }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::size_t mib = argc > 2 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[2]))) : 20;
  const std::string transcript = make_transcript(mib * 1024 * 1024);
  const auto root = bench::disk_folder("events");

  const auto bytes = transcript.size();
  std::vector<double> built;
  std::vector<double> stored;
  std::vector<double> parsed;
  std::vector<double> ratios;
  std::size_t events = 0;
  std::size_t lines = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto a = normalise(transcript, nullptr);
    const auto c = baseline(transcript);
    auto database = open_run_database(root / fmt::format("round-{}", round));
    const auto b = normalise(transcript, database.get());
    built.push_back(mb_per_second(bytes, a.seconds));
    parsed.push_back(mb_per_second(bytes, c.seconds));
    stored.push_back(static_cast<double>(b.events) / b.seconds);
    ratios.push_back(a.seconds / c.seconds);
    events = b.events;
    lines = c.events;
  }
  std::filesystem::remove_all(root);

  std::printf("transcript: %.1f MiB, %zu lines, %zu events, fed in 64 KiB pieces; database in %s\n",
              static_cast<double>(bytes) / (1024.0 * 1024.0), lines, events, root.parent_path().c_str());
  bench::print_figure("(a) splitter + normaliser + record", bench::Spread(built), "MB/s", "");
  bench::print_figure("(c) lines parsed by the strict JSON reader", bench::Spread(parsed), "MB/s", "");
  bench::print_goal("(a) time against (c), per round", bench::Spread(ratios), "x", 5.0);
  bench::print_goal("(b) (a) + RunEventWriter, stored", bench::Spread(stored), "ev/s", 20000.0, true);
  return 0;
}
