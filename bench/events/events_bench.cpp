// Agent run output to canonical events, on a generated Claude stream-JSON
// transcript of about 20 MiB (claude_transcript.hpp). Medians of the rounds
// with their spread:
//   (a) in this process, fed in 64 KiB pieces: the splitter, the Claude
//       normaliser and the structured record, the events built and dropped;
//   (c) the baseline: the same lines cut at line feeds and parsed with the
//       strict JSON reader;
//   (b) the way a user's run goes: the real program started, a project, its
//       workspace and a task made through its commands, the task's agent a
//       fake `claude` on PATH that prints the transcript through the run's
//       terminal as fast as the terminal takes it. The events stored are
//       read from the program's answers (the sequence of the run's newest
//       event: the oldest are trimmed, the numbering goes on) against the
//       events the transcript holds ((a)'s count), and timed from the run's
//       start to its end as the program records them. Its data folder lies
//       on the disk the build lies on (a memory file system would hide its
//       flushes).
//   (d) the rows of (b) stored by plain SQLite: the transcript's events and
//       its output in 128 KiB chunks, built beforehand, inserted into a
//       database of the same tables (each with its UNIQUE index) in the same
//       journal mode, in one transaction per read of 1 MiB (the most a run's
//       read takes, which gives SQLite the fewest commits), on the same disk.
//   (e) the same reads as (d), each stored in one transaction through the
//       program's own store (the writer a run's pump hands its reads to),
//       into a database the program's storage opened, on the same disk.
// Goals: (a) at most 5 times (c); (b) every event stored, at least 20,000
// events per second, and at least 0.8 of (d)'s events per second; (e) at
// least 0.8 of (d)'s events per second.
//
// usage: events_bench <path of brindlemoor> [rounds] [MiB]

#include "../bench_figures.hpp"
#include "../running_program.hpp"
#include "claude_transcript.hpp"
#include "events/run_batch_writer.hpp"
#include "events/run_output_splitter.hpp"
#include "storage/opening/open_database.hpp"
#include "support/json/json_text.hpp"
#include "support/random/uuid.hpp"
#include "support/text/time_text.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using namespace brindlemoor;
using Clock = std::chrono::steady_clock;
using bench::claude_transcript::make_transcript;
using nlohmann::json;

constexpr std::size_t piece_bytes = 64 * 1024;

template <class Piece>
void feed(std::string_view transcript, Piece&& piece) {
  for (std::size_t at = 0; at < transcript.size(); at += piece_bytes) piece(transcript.substr(at, piece_bytes));
}

struct Result {
  double seconds = 0;
  std::size_t events = 0;
};

// (a)
Result normalise(std::string_view transcript) {
  events::RunOutputSplitter splitter;
  splitter.agent = agents::AgentKind::Claude;
  Result result;
  const auto start = Clock::now();
  feed(transcript, [&](std::string_view piece) {
    splitter.pending += piece;
    result.events += events::normalize_run_output(splitter, "run", "2025-03-01T12:00:00.123Z").size();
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

// ---- (d): the same rows stored by plain SQLite ----

// A run's read as SQLite is handed it: output chunks and event rows, each
// value as it is stored.
struct PlainEvent {
  std::string id;
  std::int64_t sequence = 0;
  std::string kind;
  std::optional<std::string> item_id, turn_id, role, title, text, status;
  std::string payload;
};
struct PlainRead {
  std::vector<std::pair<std::string, std::string_view>> output;  // id, text
  std::vector<PlainEvent> events;
  // The same read as the program's pump hands it to its store.
  std::vector<std::string_view> pieces;
  std::vector<events::CanonicalEvent> canonical;
};

constexpr std::size_t read_bytes = 1024 * 1024;
constexpr std::size_t chunk_bytes = 128 * 1024;
constexpr std::string_view plain_at = "2025-03-01T12:00:00.123Z";

std::vector<PlainRead> plain_reads(std::string_view transcript) {
  events::RunOutputSplitter splitter;
  splitter.agent = agents::AgentKind::Claude;
  std::vector<PlainRead> reads;
  std::int64_t sequence = 0;
  for (std::size_t at = 0; at < transcript.size(); at += read_bytes) {
    const std::string_view piece = transcript.substr(at, read_bytes);
    PlainRead& read = reads.emplace_back();
    for (std::size_t chunk = 0; chunk < piece.size(); chunk += chunk_bytes) {
      read.output.emplace_back(support::new_uuid_text(), piece.substr(chunk, chunk_bytes));
      read.pieces.push_back(piece.substr(chunk, chunk_bytes));
    }
    splitter.pending += piece;
    read.canonical = events::normalize_run_output(splitter, "run", plain_at);
    for (const auto& event : read.canonical) {
      read.events.push_back({event.id, ++sequence, std::string(events::canonical_event_kind_name(event.kind)),
                             event.item_id, event.turn_id, event.role, event.title, event.text, event.status,
                             event.payload.dump()});
    }
  }
  return reads;
}

void sqlite_check(int code, sqlite3* db, std::string_view what) {
  if (code == SQLITE_OK || code == SQLITE_DONE) return;
  bench::Session::fail(fmt::format("plain SQLite could not {}: {}", what, sqlite3_errmsg(db)));
}

void bind_text(sqlite3_stmt* statement, int index, std::string_view text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

void bind_optional_text(sqlite3_stmt* statement, int index, const std::optional<std::string>& text) {
  if (text) return bind_text(statement, index, std::string_view(*text));
  sqlite3_bind_null(statement, index);
}

// (d): the reads inserted into a new database in `folder`; the events stored
// a second.
double plain_sqlite_rate(const std::vector<PlainRead>& reads, const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  sqlite3* db = nullptr;
  sqlite_check(sqlite3_open((folder / "plain.sqlite").c_str(), &db), db, "open a database");
  sqlite_check(sqlite3_exec(db,
                            "PRAGMA journal_mode = WAL;"
                            "CREATE TABLE run_output (id TEXT PRIMARY KEY, run_id TEXT NOT NULL, sequence INTEGER "
                            "NOT NULL, occurred_at TEXT NOT NULL, stream TEXT NOT NULL, text TEXT NOT NULL, "
                            "UNIQUE (run_id, sequence));"
                            "CREATE TABLE agent_run_events (id TEXT PRIMARY KEY, run_id TEXT NOT NULL, sequence "
                            "INTEGER NOT NULL, occurred_at TEXT NOT NULL, kind TEXT NOT NULL, item_id TEXT, turn_id "
                            "TEXT, role TEXT, title TEXT, text TEXT, status TEXT, payload_json TEXT NOT NULL DEFAULT "
                            "'{}', UNIQUE (run_id, sequence));",
                            nullptr, nullptr, nullptr),
               db, "create its tables");
  sqlite3_stmt* output = nullptr;
  sqlite3_stmt* event = nullptr;
  sqlite_check(sqlite3_prepare_v2(db,
                                  "INSERT INTO run_output (id, run_id, sequence, occurred_at, stream, text) VALUES "
                                  "(?, 'run', ?, ?, 'stdout', ?)",
                                  -1, &output, nullptr),
               db, "prepare the output insert");
  sqlite_check(sqlite3_prepare_v2(db,
                                  "INSERT INTO agent_run_events (id, run_id, sequence, occurred_at, kind, item_id, "
                                  "turn_id, role, title, text, status, payload_json) VALUES (?, 'run', ?, ?, ?, ?, ?, "
                                  "?, ?, ?, ?, ?)",
                                  -1, &event, nullptr),
               db, "prepare the event insert");
  std::size_t stored = 0;
  std::int64_t chunk_sequence = 0;
  const auto start = Clock::now();
  for (const auto& read : reads) {
    sqlite_check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
    for (const auto& [id, text] : read.output) {
      bind_text(output, 1, id);
      sqlite3_bind_int64(output, 2, ++chunk_sequence);
      bind_text(output, 3, plain_at);
      bind_text(output, 4, text);
      sqlite_check(sqlite3_step(output), db, "insert output");
      sqlite3_reset(output);
    }
    for (const auto& row : read.events) {
      bind_text(event, 1, row.id);
      sqlite3_bind_int64(event, 2, row.sequence);
      bind_text(event, 3, plain_at);
      bind_text(event, 4, row.kind);
      bind_optional_text(event, 5, row.item_id);
      bind_optional_text(event, 6, row.turn_id);
      bind_optional_text(event, 7, row.role);
      bind_optional_text(event, 8, row.title);
      bind_optional_text(event, 9, row.text);
      bind_optional_text(event, 10, row.status);
      bind_text(event, 11, row.payload);
      sqlite_check(sqlite3_step(event), db, "insert an event");
      sqlite3_reset(event);
    }
    sqlite_check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    stored += read.events.size();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sqlite3_finalize(output);
  sqlite3_finalize(event);
  sqlite3_close(db);
  fs::remove_all(folder);
  return static_cast<double>(stored) / seconds;
}

// (e): the reads stored through the program's own store, a transaction per
// read, into a database it opened in `folder`; the events stored a second.
double program_store_rate(const std::vector<PlainRead>& reads, const fs::path& folder) {
  fs::remove_all(folder);
  auto opened = storage::open_database(folder);
  if (!opened) bench::Session::fail("the program's store could not open a database");
  {
    auto db = storage::lock_database(*opened->database);
    if (!db || !db->connection().execute_batch(
                   "INSERT INTO workspaces (id, path, name, branch, head_commit, last_opened_at) VALUES ('w', '/w', "
                   "'w', 'main', 'abc', 'T'); INSERT INTO tasks (id, workspace_id, prompt, status, created_at, "
                   "updated_at) VALUES ('t', 'w', 'p', 'running', 'T', 'T'); INSERT INTO agent_runs (id, task_id, "
                   "agent, status) VALUES ('run', 't', 'claude', 'running')")) {
      bench::Session::fail("the program's store could not hold a run");
    }
  }
  events::RunBatchWriter writer(*opened->database);
  std::size_t stored = 0;
  const auto start = Clock::now();
  for (const auto& read : reads) {
    writer.write({.run_id = "run", .occurred_at = std::string(plain_at), .output = read.pieces, .events = read.canonical});
    stored += read.canonical.size();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  opened->database.reset();
  fs::remove_all(folder);
  return static_cast<double>(stored) / seconds;
}

// ---- (b): a run of the real program ----

constexpr auto run_time_limit = std::chrono::minutes(5);
// The snapshot is read this often while a run goes: a front end without the
// event stream asks as often, and the figures come from the times the
// program records, not from when the end is seen.
constexpr auto end_poll_period = std::chrono::milliseconds(100);

// A `claude` that prints the transcript when started for a run (with
// stream-JSON output) and ends at once on any other start, a version or
// model probe among them.
void write_fake_claude(const fs::path& bin, const fs::path& transcript) {
  fs::create_directories(bin);
  const fs::path program = bin / "claude";
  std::ofstream(program) << "#!/bin/sh\n"
                            "for argument in \"$@\"; do\n"
                            "  if [ \"$argument\" = stream-json ]; then exec cat '"
                         << transcript.string()
                         << "'; fi\n"
                            "done\n"
                            "exit 0\n";
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

struct ProgramRun {
  std::size_t stored = 0;  // the sequence of the run's newest event
  double seconds = 0;      // from its start to its end, as the program recorded them
  std::string status;
};

double seconds_between(const json& run, const char* from, const char* to) {
  const auto start = support::parse_rfc3339(run.value(from, ""));
  const auto end = support::parse_rfc3339(run.value(to, ""));
  if (!start || !end) bench::Session::fail(fmt::format("the run has no {} or {}: {}", from, to, run.dump()));
  return std::chrono::duration<double>(*end - *start).count();
}

// The program with a project and its workspace, where each round runs a task.
class ProgramWithWorkspace {
 public:
  ProgramWithWorkspace(const std::string& binary, const fs::path& root) : program_(start(binary, root)) {
    bench::Session session(program_.port, program_.token);
    const fs::path folder = root / "project";
    fs::create_directories(folder);
    const auto projects = session.call("phase_five_create_project", {{"path", folder.string()},
                                                                     {"name", "Events"},
                                                                     {"initializeGit", true},
                                                                     {"createInitialCommit", true}})["projects"];
    std::string project;
    for (const auto& entry : projects) {
      if (entry.value("name", "") == "Events") project = entry.value("id", "");
    }
    if (project.empty()) bench::Session::fail("the project has no id: " + projects.dump());
    const auto created = session.call(
        "phase_five_create_project_workspace",
        {{"projectId", project}, {"name", "events"}, {"terminals", {"git-bash"}}, {"startWorkspace", false}});
    workspace_ = created["workspace"].value("id", "");
    if (workspace_.empty()) bench::Session::fail("the workspace has no id: " + created.dump());
  }
  ~ProgramWithWorkspace() { bench::stop_program(program_); }
  ProgramWithWorkspace(const ProgramWithWorkspace&) = delete;
  ProgramWithWorkspace& operator=(const ProgramWithWorkspace&) = delete;

  // A task with Claude as its one agent, followed to its run's end, on a
  // connection of its own: the host closes one left idle between rounds.
  ProgramRun run_task(int round) {
    bench::Session session(program_.port, program_.token);
    const std::string prompt = fmt::format("Print the transcript, round {}", round);
    const auto started = session.call("phase_seven_create_task",
                                      {{"workspaceId", workspace_}, {"prompt", prompt}, {"agents", {"claude"}}});
    const std::string task = task_with_prompt(started, prompt).value("id", "");
    if (task.empty()) bench::Session::fail("the task is not in the answer: " + started.dump());
    const auto deadline = Clock::now() + run_time_limit;
    for (;;) {
      const json run = task_with_prompt(session.call("phase_five_snapshot", json::object()), prompt)["runs"][0];
      if (!run["finishedAt"].is_null()) {
        const auto& events = run["events"];
        return {events.empty() ? 0 : events.back().value("sequence", std::size_t{0}),
                seconds_between(run, "startedAt", "finishedAt"), run.value("status", "")};
      }
      if (Clock::now() > deadline) bench::Session::fail("the run did not end: " + run.dump());
      std::this_thread::sleep_for(end_poll_period);
    }
  }

 private:
  static bench::Program start(const std::string& binary, const fs::path& root) {
    const char* path = std::getenv("PATH");
    // The bench folder lies inside the checkout: without the ceiling, the
    // project would be bound to the checkout's repository, and every run would
    // leave a worktree and a branch there.
    return bench::start_program(
        binary, {"BRINDLEMOOR_DATA_DIR=" + (root / "data").string(), "BRINDLEMOOR_SHELL_PORT=0",
                 "BRINDLEMOOR_CREDENTIAL_STORE=file", "HOME=" + root.string(),
                 "GIT_CEILING_DIRECTORIES=" + root.string(),
                 "XDG_DATA_HOME=" + (root / "xdg-data").string(), "XDG_CONFIG_HOME=" + (root / "xdg-config").string(),
                 "PATH=" + (root / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")});
  }

  static json task_with_prompt(const json& snapshot, const std::string& prompt) {
    for (const auto& task : snapshot["tasks"]) {
      if (task.value("prompt", "") == prompt) return task;
    }
    return json::object();
  }

  bench::Program program_;
  std::string workspace_;
};

double mb_per_second(std::size_t bytes, double seconds) { return static_cast<double>(bytes) / 1e6 / seconds; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    fmt::print(stderr, "usage: events_bench <path of brindlemoor> [rounds] [MiB]\n");
    return 2;
  }
  const std::string binary = fs::absolute(argv[1]).string();
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::size_t mib = argc > 3 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[3]))) : 20;
  const std::string transcript = make_transcript(mib * 1024 * 1024);
  const auto root = bench::disk_folder("events");
  std::ofstream(root / "transcript.jsonl", std::ios::binary) << transcript;
  write_fake_claude(root / "bin", root / "transcript.jsonl");

  const auto bytes = transcript.size();
  std::vector<double> built;
  std::vector<double> parsed;
  std::vector<double> ratios;
  std::vector<double> stored_share;
  std::vector<double> stored_rate;
  std::vector<double> plain_rate;
  std::vector<double> against_plain;
  std::vector<double> store_rate;
  std::vector<double> store_against_plain;
  const auto reads = plain_reads(transcript);
  std::vector<std::string> run_lines;
  std::size_t printed = 0;
  std::size_t lines = 0;
  {
    ProgramWithWorkspace program(binary, root);
    for (int round = 0; round < rounds; ++round) {
      const auto a = normalise(transcript);
      const auto c = baseline(transcript);
      const auto b = program.run_task(round);
      built.push_back(mb_per_second(bytes, a.seconds));
      parsed.push_back(mb_per_second(bytes, c.seconds));
      ratios.push_back(a.seconds / c.seconds);
      stored_share.push_back(100.0 * static_cast<double>(b.stored) / static_cast<double>(a.events));
      stored_rate.push_back(static_cast<double>(b.stored) / b.seconds);
      plain_rate.push_back(plain_sqlite_rate(reads, root / "plain"));
      against_plain.push_back(stored_rate.back() / plain_rate.back());
      store_rate.push_back(program_store_rate(reads, root / "store"));
      store_against_plain.push_back(store_rate.back() / plain_rate.back());
      run_lines.push_back(fmt::format("    round {}: {} events printed, {} stored, {:.2f} s, run {}", round + 1,
                                      a.events, b.stored, b.seconds, b.status));
      printed = a.events;
      lines = c.events;
    }
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);

  fmt::print("transcript: {:.1f} MiB, {} lines, {} events; data in {}\n",
             static_cast<double>(bytes) / (1024.0 * 1024.0), lines, printed, root.parent_path().string());
  bench::print_figure("(a) splitter + normaliser + record", bench::Spread(built), "MB/s", "(against (c) below)");
  bench::print_figure("(c) lines parsed by the strict JSON reader", bench::Spread(parsed), "MB/s", "(the floor)");
  bench::print_goal("(a) time against (c), per round", bench::Spread(ratios), "x", 5.0);
  fmt::print("(b) a Claude run of the program, printing the transcript through its terminal\n");
  for (const auto& line : run_lines) fmt::print("{}\n", line);
  bench::print_goal("(b) events stored of those printed", bench::Spread(stored_share), "%", 100.0, true);
  bench::print_goal("(b) events stored a second", bench::Spread(stored_rate), "ev/s", 20000.0, true);
  bench::print_figure("(d) the same rows by plain SQLite inserts", bench::Spread(plain_rate), "ev/s",
                      fmt::format("({} transactions of a 1 MiB read each)", reads.size()));
  bench::print_goal("(b) events a second against (d), per round", bench::Spread(against_plain), "x", 0.8, true);
  bench::print_figure("(e) the same reads by the program's own store", bench::Spread(store_rate), "ev/s", "");
  bench::print_goal("(e) events a second against (d), per round", bench::Spread(store_against_plain), "x", 0.8,
                    true);
  return 0;
}
